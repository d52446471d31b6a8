// HistoryCommands: the history subcommands of hirelark-submit ("history" lists receipts, "receipt"
// shows one) and the receipt formats they print: a table for people, JSON (one array of receipt
// objects, docs/formats/history.md) and CSV (RFC 4180).
//
// The commands only read the history; a missing history file is an empty history and is not
// created. Output goes to the FILE handed in, errors to `err`; the return value is the exit status
// (0, or kExitUsage for a usage error, a history that cannot be read, or an unknown receipt).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

#include "submit/Receipt.h"

namespace hirelark::submit {

// The receipt as a JSON object (the members of docs/formats/history.md).
QJsonObject ReceiptJson(const Receipt& receipt);
// The receipts as `history --json` lists them, each ReceiptJson's compact document on a line of its
// own (the listing itself has SQLite write the same bytes in its query).
QByteArray ReceiptsJson(const std::vector<Receipt>& receipts);
QByteArray ReceiptsCsv(const std::vector<Receipt>& receipts);
QString ReceiptsTable(const std::vector<Receipt>& receipts);
// Every member of one receipt, one per line.
QString ReceiptText(const Receipt& receipt);

// `--since`'s value as the receipts' time text it filters on: a date ("2026-12-01") as it is, a date
// and time ("2026-12-01T14:30", "...:05.250Z", "...+01:00"; UTC when it names no zone) in UTC with
// milliseconds. Empty when the text is neither.
std::string HistorySinceText(const QString& text);

QString HistoryUsage();
QString ReceiptUsage();

// `arguments` are the ones after the subcommand's name.
int RunHistoryCommand(const QStringList& arguments, std::FILE* out, std::FILE* err);
int RunReceiptCommand(const QStringList& arguments, std::FILE* out, std::FILE* err);

}  // namespace hirelark::submit
