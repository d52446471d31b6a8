// Token extraction, HTTP state names, one-digit numbers and finding tree items by path.
#include "util/SmallHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hirelark::util {
namespace {

// --- ExtractToken -------------------------------------------------------------------------------------

struct TokenCase {
    const char* what;
    std::string text;
    std::string marker;
    char end;
    char start;
    std::string token;
};

class ExtractTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ExtractTokenTest, GivesTheLeadingLettersAndDigitsOfWhatWasCollected) {
    const TokenCase& c = GetParam();
    EXPECT_EQ(ExtractToken(c.text, c.marker, c.end, c.start), c.token) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractTokenTest,
    ::testing::Values(
        TokenCase{"a quote right after the start character gives an empty token",
                  R"(<input name="tok" value="Ab12-x">)", "name=\"tok\"", '>', '=', ""},
        TokenCase{"marker, start, letters and digits, hyphen, end", "xx token=Ab12-;rest", "token", ';', '=',
                  "Ab12"},
        TokenCase{"start equal to end collects nothing", "token=Ab12;", "token", '=', '=', ""},
        TokenCase{"stops at the end character", "token=Ab;12", "token", ';', '=', "Ab"},
        TokenCase{"first occurrence of the marker counts", "id=1 id=2", "id", ' ', '=', "1"},
        TokenCase{"a second start character is collected", "k==ab", "k", ';', '=', ""},
        TokenCase{"start inside the marker is not seen", "val=x val2=y", "val=", ' ', '=', ""},
        // An absent marker is not noticed: the scan starts at the position equal to its length.
        TokenCase{"absent marker scans from its length", "xy=TOKEN;", "abc", ';', '=', "TOKEN"},
        TokenCase{"absent marker skips the text before its length", "x=TOKEN;", "abc", ';', '=', ""},
        TokenCase{"no start character", "token Ab12;", "token", ';', '=', ""},
        TokenCase{"empty text", "", "token", ';', '=', ""},
        TokenCase{"quoted value", R"(name="sid" value="9f8e7d6c" />)", "value", '/', '"', "9f8e7d6c"}));

// --- HttpStateName ---------------------------------------------------------------------------------------

TEST(HttpStateNameTest, NamesTheClientStatesByTheirLowSevenBits) {
    const std::pair<int, std::string> cases[] = {
        {0, "Ready"},
        {1, "NotConnected"},
        {2, "Connected"},
        {3, "DnsLookup"},
        {4, "DnsLookupDone"},
        {5, "WaitingHeader"},
        {6, "WaitingBody"},
        {7, ""},
        {8, ""},
        {9, ""},
        {10, "Aborting"},
        {11, ""},
        {127, ""},
        {128, "Ready"},
        {138, "Aborting"},
        {133, "WaitingHeader"},
        {-1, ""},
        {0x7FFFFF80 + 2, "Connected"},
    };
    for (const auto& [state, name] : cases) {
        EXPECT_EQ(HttpStateName(state), name) << state;
    }
}

// --- DigitValue / DigitText ------------------------------------------------------------------------------

TEST(DigitValueTest, OneToFiveGiveThemselvesOtherNumbersZero) {
    const std::pair<std::string, int> cases[] = {
        {"1", 1},  {"3", 3},  {"5", 5},  {"0", 0},  {"6", 0},          {"7", 0},
        {"-1", 0}, {"+4", 4}, {"03", 3}, {"-0", 0}, {"2147483647", 0}, {"-2147483648", 0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(DigitValue(text), value) << text;
    }
}

TEST(DigitValueTest, TextThatIsNoNumberThrowsNamingIt) {
    for (const std::string text : {"x", "", " 3", "3 ", "3x", "+", "-", "1.0", "0x3", "$3", "2147483648"}) {
        try {
            DigitValue(text);
            FAIL() << "no error for '" << text << "'";
        } catch (const ConversionError& e) {
            EXPECT_NE(std::string(e.what()).find("'" + text + "'"), std::string::npos) << e.what();
        }
    }
}

TEST(DigitTextTest, ZeroToFiveOnly) {
    const std::pair<int, std::string> cases[] = {{0, "0"}, {1, "1"}, {5, "5"}, {6, ""}, {-1, ""}, {10, ""}};
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(DigitText(number), text) << number;
    }
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(DigitValue(DigitText(n)), n);
    }
}

// --- FindTreeItemByPath ------------------------------------------------------------------------------------

struct Node {
    std::string text;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;

    Node* add(std::string childText) {
        children.push_back(std::make_unique<Node>());
        children.back()->text = std::move(childText);
        children.back()->parent = this;
        return children.back().get();
    }
};

// A plain tree: the invisible root's children are the top-level items.
class TestTree : public TreeView<Node> {
public:
    Node root;

    Node* firstTopLevel() const override { return first(root); }
    Node* firstChild(Node* item) const override { return first(*item); }
    Node* nextSibling(Node* item) const override {
        const auto& siblings = item->parent->children;
        for (size_t i = 0; i + 1 < siblings.size(); ++i) {
            if (siblings[i].get() == item) {
                return siblings[i + 1].get();
            }
        }
        return nullptr;
    }
    std::string text(Node* item) const override { return item->text; }

private:
    static Node* first(const Node& node) { return node.children.empty() ? nullptr : node.children[0].get(); }
};

class FindTreeItemByPathTest : public ::testing::Test {
protected:
    //  A
    //    B
    //      C
    //    b
    //  X
    //    B
    //  Empty
    //  ""            (an item with an empty text)
    //    A
    void SetUp() override {
        Node* a = tree.root.add("A");
        ab = a->add("B");
        abc = ab->add("C");
        ab2 = a->add("b");
        x = tree.root.add("X");
        xb = x->add("B");
        empty = tree.root.add("Empty");
        blank = tree.root.add("");
        blankA = blank->add("A");
    }

    Node* find(const std::string& path, char separator = '\x07') {
        return FindTreeItemByPath(tree, path, separator);
    }

    TestTree tree;
    Node *ab, *abc, *ab2, *x, *xb, *empty, *blank, *blankA;
};

TEST_F(FindTreeItemByPathTest, WalksThePartsFromTheTopLevel) {
    const std::pair<std::string, Node*> cases[] = {
        {"A\x07"
         "B",
         ab},
        {"A\x07"
         "B\x07"
         "C",
         abc},
        {"A\x07"
         "b",
         ab2},  // compared exactly: "b" is not "B"
        {"X\x07"
         "B",
         xb},  // the same text under another parent
        {"X", x},
        {"Empty", empty},
        {"", blank},  // an empty path is one empty part
        {"\x07"
         "A",
         blankA},
    };
    for (const auto& [path, item] : cases) {
        EXPECT_EQ(find(path), item) << path;
    }
}

TEST_F(FindTreeItemByPathTest, FindsNothingWhereAPartIsMissing) {
    const std::string cases[] = {
        "B",  // B is only a child, never a top-level item
        "a",  // case matters
        "A\x07"
        "C",  // C is a grandchild, not a child
        "A\x07"
        "B\x07"
        "C\x07"
        "D",  // C has no children
        "Empty\x07"
        "A",      // no children at all
        "A\x07",  // a trailing separator asks for a child with an empty text
        "Nothing",
    };
    for (const std::string& path : cases) {
        EXPECT_EQ(find(path), nullptr) << path;
    }
}

TEST_F(FindTreeItemByPathTest, UsesTheGivenSeparator) {
    EXPECT_EQ(find("A\\B\\C", '\\'), abc);
    EXPECT_EQ(find("A\\B\\C"), nullptr);  // with char 7, the whole text is one part
}

TEST(FindTreeItemByPathEmptyTest, EmptyTreeFindsNothing) {
    TestTree tree;
    EXPECT_EQ(FindTreeItemByPath(tree, "A", '\x07'), nullptr);
    EXPECT_EQ(FindTreeItemByPath(tree, "", '\x07'), nullptr);
}

}  // namespace
}  // namespace hirelark::util
