// Agency sources: a readable JSON form of an agency database with its companion files, from which
// `hirelark-db build` makes the database and into which `hirelark-db dump` turns one back.
//
// The source covers everything an agency database stores: the companion file names, the identity
// name, common-parameter definitions, shared texts, category trees, the change list of an upgrade
// edition, agency records (category lines, named header lines, recipients, input controls), details
// pages of all four kinds, dictionary words in several languages and the language list. Format:
// docs/formats/agency-source.md (the database itself: docs/formats/agency-database.md).
//
// Build writes every file into a private folder inside the output folder first and then renames
// each into place, so an interrupted build never leaves a half-written database under the final
// names. Dump then build gives byte-identical records and attribute values in all four files: what
// the readable form cannot express exactly is dumped as raw bytes (Base64) at the smallest level
// that holds it (one control, one record, one attribute), and dump checks every record it writes
// in readable form by building it back in memory.
//
// Errors: AgencySourceError (agencysource/AgencySourceJson.h) names the place in the source; files
// that cannot be read or written give AgencyDbError or the storage engine's EQDBError. Single-
// threaded.
#pragma once

#include <QJsonObject>
#include <cstdint>
#include <map>
#include <string>

#include "agencydb/AgencyDatabaseSettings.h"
#include "agencysource/AgencySourceJson.h"

namespace hirelark::model {

struct AgencySourceBuildOptions {
    AgencyDatabaseSettings settings;
    // Folder against which "file" members of pictures and rich texts are resolved. Only files inside
    // it (after following links) may be embedded: building someone else's source must not leak the
    // builder's own files.
    std::string sourceFolder;
    // Largest file a "file" member may embed, in bytes.
    int64_t maxFileSize = int64_t{1} << 30;
};

class AgencySource {
public:
    // Parses a source text (UTF-8 JSON), after replacing every "@NAME@" whose NAME is a key of
    // `variables` by its value. Throws AgencySourceError naming `fileName`, line and column.
    static QJsonObject Parse(std::string_view text, const std::string& fileName,
                             const std::map<std::string, std::string>& variables = {});

    // Builds the database described by `source` into `outputFolder` (created when missing): the
    // .mfd named by the source's "fileName" and its three companion files, each replacing a file
    // of the same name. Returns the path of the .mfd.
    static std::string Build(const QJsonObject& source, const std::string& outputFolder,
                             const AgencySourceBuildOptions& options);

    // The source of the database at `path` (its companions are found through its attributes and
    // must exist). Opens every file read-only and writes nothing.
    static QJsonObject Dump(const std::string& path, const AgencyDatabaseSettings& settings);

    // The source as indented JSON text (UTF-8, final line break).
    static std::string ToText(const QJsonObject& source);
};

}  // namespace hirelark::model
