// A small agency database for the options and chooser tests, built through the agency-database API:
// a dictionary with Czech words, common-parameter definitions, an agency tree with check marks,
// a language list, and agency records whose parameter streams hold edits linked to common parameters.
// The folder is removed with everything in it when the object goes.
#pragma once

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "util/MemoryStream.h"

namespace hirelark::model::test {

// One edit of a parameter stream: its name, the common parameter it is linked to ("" none), its text.
struct TestEdit {
    std::string name;
    std::string link;
    std::string text;
};

inline std::string EditStream(const std::vector<TestEdit>& edits) {
    TParameterPageModel page;
    for (const TestEdit& e : edits) {
        auto edit = std::make_unique<TEditModel>();
        edit->name = e.name;
        edit->parentField = std::string(kMainAreaName);
        edit->parent = std::string(kMainAreaName);
        edit->visible = true;
        edit->enabled = true;
        edit->text = e.text;
        edit->param.FFieldName = e.name + "_field";
        edit->param.FCommonParameter = e.link;
        edit->param.FShownValue = e.text;
        edit->param.FSentValue = e.text;
        page.FParameters.push_back({std::string(ListKey(ControlKind::Edit)), std::move(edit)});
    }
    util::MemoryStream stream;
    WriteParameterStream(page, stream);
    return stream.take();
}

// The edits of a parameter stream as (text, shown value, sent value), by name.
struct ReadEdit {
    std::string text;
    std::string shown;
    std::string sent;
};
inline std::vector<std::pair<std::string, ReadEdit>> ReadEdits(const std::string& stream) {
    TParameterPageModel page;
    util::MemoryStream source(stream);
    ReadParameterStream(page, source, false);
    std::vector<std::pair<std::string, ReadEdit>> edits;
    for (const TParameterEntry& entry : page.FParameters) {
        if (auto* edit = dynamic_cast<TEditModel*>(entry.control.get())) {
            edits.push_back({edit->name, {edit->text, edit->param.FShownValue, edit->param.FSentValue}});
        }
    }
    return edits;
}

inline std::string Header(bool checked, const std::string& name) {
    HeaderLines header;
    header.SetRaw(kLineFormAddress, "http://example.test/" + name);
    header.SetRaw(kLineSubjectName, name);
    header.SetChecked(checked);
    return header.Text();
}

class AgencyTestDatabase {
public:
    // Agencies "Alfa" (checked), "Beta" (checked, with a recipient block) and "Gama" (unchecked).
    AgencyTestDatabase() {
        path = dir.filePath(QStringLiteral("jobs.mfd")).toStdString();
        db.Create(path, {"jobs-details.qdb", "jobs-words.qdb", "jobs-languages.qdb"});
        db.WriteDictionaryRecord("$Name", {{"en", "Name"}, {"cs", "Jm\xE9no"}});
        db.WriteDictionaryRecord("$City", {{"en", "City"}, {"cs", "M\xECsto"}});
        db.WriteDictionaryRecord("$Branch", {{"en", "Prague branch"}, {"cs", "Pobo\xE8ka Praha"}});
        db.CloseDictionaryWriter();
        db.WriteLanguageList({{"en", {{"en", "English"}, {"cs", "Angli\xE8tina"}}},
                              {"cs",
                               {{"en", "Czech"},
                                {"cs",
                                 "\xC8"
                                 "e\x9Atina"}}}});
        db.SetCommonDefinitions({"$Name", "$City"});

        AddAgency("Alfa", true, {{"AlfaName", "$Name", "old"}, {"AlfaCity", "$city", "Brno"}});
        AddAgency("Beta", true, {{"BetaName", "$NAME", ""}, {"BetaFree", "", "free"}}, true);
        AddAgency("Gama", false, {{"GamaCity", "$City", "Ostrava"}});

        TreePage& agencies = db.Trees().AddPage(std::string(kAgencyTreeName), "Agencies", "Agencies");
        TreeItem& a = agencies.AddTopLevel("A");
        a.AddChild("Alfa", "Alfa", true);
        TreeItem& b = agencies.AddTopLevel("B", "B", true);
        b.AddChild("Beta", "Beta", true);
        agencies.AddTopLevel("G").AddChild("Gama");
        db.Trees().AddPage("Tree2", "Fields", "Fields").AddTopLevel("IT", "IT", true);
    }

    void AddAgency(const std::string& key, bool checked, const std::vector<TestEdit>& edits,
                   bool withRecipients = false) {
        AgencyRecord record;
        record.categoryText =
            std::string(kAgencyTreeName) + "\x07" + key.substr(0, 1) + "\x07" + key + "\r\n";
        record.header.Parse(Header(checked, key));
        if (withRecipients) {
            RecipientTree tree;
            tree.items.push_back({"$Branch", true, {"praha@example.test", "Praha", "IT"}, {}});
            record.SetRecipients(tree);
        }
        record.parameterStream = EditStream(edits);
        db.WriteAgency(key, record);
    }

    AgencyRecord Read(const std::string& key) { return db.ReadAgency(key); }

    QTemporaryDir dir;
    std::string path;
    AgencyDatabase db;
};

}  // namespace hirelark::model::test
