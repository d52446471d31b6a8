/*
 * Turns the source's "trees" into database attributes and back. Each tree becomes a page attribute
 * numbered by its position in the array. It holds the name, caption, language and caption source,
 * joined by the field separator. Each item becomes an attribute keyed by the tree name, the
 * separator, the item marker and a running index. It holds the tree name, the parent's index (-1
 * at top level), the text and a "1" or "0" check flag. DumpTrees rebuilds the nesting from the
 * parent indexes. It leaves a tree's items empty when their indexes are not the pre-order
 * numbering that AddTreeAttributes would give them.
 */
#include "agencysource/AgencySourceTrees.h"

#include <functional>

#include "agencydb/AgencyConstants.h"
#include "agencydb/HeaderLines.h"
#include "agencydb/TreeModel.h"
#include "util/TextHelpers.h"

namespace hirelark::model::source_records {

namespace sj = source_json;

namespace {

// nextIndex is shared across the whole tree and taken before the children are visited, so indexes
// follow a pre-order walk. Example: [A{children:[B]}, C] gives A index 0 with parent -1, B index 1
// with parent 0, and C index 2 with parent -1.
void TreeItemAttributes(const QJsonArray& items, const std::string& treeName, const std::string& pageLanguage,
                        int parentIndex, int& nextIndex, AttributeMap& out, const BuildContext& context,
                        const std::string& where) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::string at = sj::Element(where, i);
        const QJsonObject item = sj::ObjectAt(items.at(i), at);
        sj::RequireKnownKeys(item, {"text", "source", "language", "checked", "children"}, at);
        std::string text;
        // A translated item is stored as its source, language and shown text joined by the
        // translation separator. The language defaults to the page's, and a missing shown text is
        // translated from the source.
        if (item.contains("source")) {
            const std::string source = sj::TextOr(item, "source", "", at);
            const std::string language = sj::TextOr(item, "language", pageLanguage, at);
            const std::string shown = item.contains("text") ? sj::TextOr(item, "text", "", at)
                                                            : context.Translated(source, language);
            text = source + util::kTranslationSeparator + language + util::kTranslationSeparator + shown;
        } else {
            text = sj::TextOr(item, "text", "", at);
        }
        const int index = nextIndex++;
        const char sep = util::kFieldSeparator;
        out[treeName + sep + std::string(kTreeItemMarker) + std::to_string(index)] =
            StringAttribute(treeName + sep + std::to_string(parentIndex) + sep + text + sep +
                            (sj::BoolOr(item, "checked", false, at) ? "1" : "0"));
        TreeItemAttributes(sj::ArrayOr(item, "children", at), treeName, pageLanguage, index, nextIndex, out,
                           context, sj::Member(at, "children"));
    }
}

}  // namespace

void AddTreeAttributes(const QJsonObject& source, AttributeMap& out, const BuildContext& context) {
    const QJsonArray trees = sj::ArrayOr(source, "trees", "");
    for (qsizetype p = 0; p < trees.size(); ++p) {
        const std::string at = sj::Element("trees", p);
        const QJsonObject tree = sj::ObjectAt(trees.at(p), at);
        sj::RequireKnownKeys(tree, {"name", "caption", "language", "captionSource", "items"}, at);
        const std::string name = sj::TextOr(tree, "name", "", at);
        // The name is both the first page field and the start of every item key, so it must be
        // non-empty and free of the separator.
        if (name.empty() || name.find(util::kFieldSeparator) != std::string::npos) {
            throw AgencySourceError(sj::Member(at, "name"), "a tree needs a name without char 7");
        }
        const std::string language = sj::TextOr(tree, "language", context.language, at);
        const std::string captionSource = sj::TextOr(tree, "captionSource", "", at);
        // Without "caption", the caption is the translation of captionSource into the tree's
        // language, which itself defaults to context.language.
        const std::string caption = tree.contains("caption") ? sj::TextOr(tree, "caption", "", at)
                                                             : context.Translated(captionSource, language);
        const char sep = util::kFieldSeparator;
        out[std::string(kTreePagePrefix) + std::to_string(p)] =
            StringAttribute(name + sep + caption + sep + language + sep + captionSource);
        // Indexes restart at 0 for each tree, and -1 marks the top level.
        int nextIndex = 0;
        TreeItemAttributes(sj::ArrayOr(tree, "items", at), name, language, -1, nextIndex, out, context,
                           sj::Member(at, "items"));
    }
}

QJsonArray DumpTrees(const AttributeMap& attributes) {
    std::map<int, std::vector<std::string>> pages;
    for (const auto& [key, bytes] : attributes) {
        int number = 0;
        if (NumberedKey(key, kTreePagePrefix, number)) {
            // Values are cut at the first zero byte before they are split. Keying the pages by
            // number makes the trees come out in numeric order.
            pages[number] = util::SplitText(bytes.substr(0, bytes.find('\0')), util::kFieldSeparator);
        }
    }
    QJsonArray trees;
    for (const auto& [number, fields] : pages) {
        // A page without exactly four fields is not a tree and is skipped.
        if (fields.size() != 4) {
            continue;
        }
        const std::string& name = fields[0];
        QJsonObject tree{{"name", sj::Text(name)},
                         {"caption", sj::Text(fields[1])},
                         {"language", sj::Text(fields[2])},
                         {"captionSource", sj::Text(fields[3])}};
        // Items of this tree: key "name", char 7, marker, index.
        const std::string stem = name + util::kFieldSeparator + std::string(kTreeItemMarker);
        std::map<int, std::vector<std::string>> items;
        // Keys that share the stem sort together. The scan therefore starts at lower_bound and
        // stops at the first key without the stem, and NumberedKey drops any key whose remainder
        // is not a number.
        for (auto it = attributes.lower_bound(stem); it != attributes.end() && it->first.starts_with(stem);
             ++it) {
            int index = 0;
            if (NumberedKey(it->first, stem, index)) {
                items[index] =
                    util::SplitText(it->second.substr(0, it->second.find('\0')), util::kFieldSeparator);
            }
        }
        // Rebuild the nesting; each item's parent must come before it.
        struct Node {
            QJsonObject object;
            std::vector<int> children;
        };
        std::map<int, Node> nodes;
        std::vector<int> roots;
        bool ordered = true;
        int expected = 0;
        // The indexes must run 0, 1, 2 with no gaps, and each item must have at least three
        // fields. Its parent must be -1 or an index already seen. Any break clears `ordered`.
        for (const auto& [index, itemFields] : items) {
            if (index != expected++ || itemFields.size() < 3) {
                ordered = false;
                break;
            }
            int parent = 0;
            if (!ParseDecimal(itemFields[1], parent) || (parent != -1 && nodes.count(parent) == 0)) {
                ordered = false;
                break;
            }
            QJsonObject object;
            const std::string& text = itemFields[2];
            const util::StringList parts = util::SplitText(text, util::kTranslationSeparator);
            // Only a text with exactly three translation parts is split into source, language and
            // text.
            if (parts.size() == 3) {
                object.insert("source", sj::Text(parts[0]));
                object.insert("language", sj::Text(parts[1]));
                object.insert("text", sj::Text(parts[2]));
            } else {
                object.insert("text", sj::Text(text));
            }
            // A missing fourth field reads as unchecked, and only checked items get the member.
            if (itemFields.size() > 3 && itemFields[3] == "1") {
                object.insert("checked", true);
            }
            nodes[index] = Node{object, {}};
            (parent == -1 ? roots : nodes[parent].children).push_back(index);
        }
        // Indexes are tree order exactly when a pre-order walk visits them as 0, 1, 2, ...
        std::function<QJsonArray(const std::vector<int>&, int&)> walk = [&](const std::vector<int>& list,
                                                                            int& next) {
            // The same order check as the build's numbering. Example: items 0 (root), 1 (root) and
            // 2 (parent 0) walk as 0, 2, 1. The walk meets index 2 where it expects 1, so
            // `ordered` is cleared and the tree keeps no items.
            QJsonArray array;
            for (int index : list) {
                if (index != next++) {
                    ordered = false;
                }
                QJsonObject object = nodes[index].object;
                if (!nodes[index].children.empty()) {
                    object.insert("children", walk(nodes[index].children, next));
                }
                array.append(object);
            }
            return array;
        };
        int next = 0;
        QJsonArray nested = ordered ? walk(roots, next) : QJsonArray();
        // `ordered` is checked again because the walk itself may have cleared it. The tree is
        // still emitted, with an empty item list.
        tree.insert("items", ordered ? nested : QJsonArray());
        trees.append(tree);
    }
    return trees;
}

}  // namespace hirelark::model::source_records
