// TQDBItem: a storage engine whose records are rows of named, typed fields.
//
// Field definitions live in the file as attributes "QF.<anything>" whose string value is one
// character giving the type code, ".", the field name and optionally "." and ignored text; fields
// are ordered by their definition keys. A record's value is, for each field in order, an int32
// little-endian length and that many bytes (docs/formats/container.md, "Typed-field records").
//
// The fields of the current record are held in memory and reloaded whenever another record becomes
// current; Post stores them under the key that OnKey supplies. Same threading rules as TQDB.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/QDB.h"
#include "util/MemoryStream.h"

namespace hirelark::storage {

class EQDBItemError : public EQDBError {
public:
    using EQDBError::EQDBError;
};
class EQDBConvertError : public EQDBItemError {
public:
    using EQDBItemError::EQDBItemError;
};
class EQDBFieldError : public EQDBItemError {
public:
    using EQDBItemError::EQDBItemError;
};
class EQDBKeyError : public EQDBItemError {
public:
    using EQDBItemError::EQDBItemError;
};

// Field type codes.
enum TFieldType : int {
    kFieldInteger = 1,    // int32 little-endian
    kFieldReal = 3,       // 80-bit extended floating point
    kFieldBoolean = 4,    // one byte, 0 or 1
    kFieldDateTime = 5,   // double: days since 30 December 1899, fraction = time of day
    kFieldShortText = 6,  // up to the first NUL within the first 80 bytes
    kFieldText = 7,       // up to the first NUL
    kFieldDate = 11,      // as 5, whole days only
    kFieldTime = 12,      // as 5, fraction only
};

struct TFieldInfo {
    int type = kFieldInteger;
    util::MemoryStream value;
};

class TQDBItem : public TQDB {
public:
    TQDBItem();
    ~TQDBItem() override;

    // Supplies the key under which StoreFields stores the current fields (starts empty).
    std::function<void(TQDBItem&, TKey&)> OnKey;
    // Format of date, time and date-time fields shown as text ("c": short date, then the long time
    // when the time is not midnight). Tokens: d dd m mm yy yyyy h hh n nn s ss z zzz c ddddd t tt,
    // "/" and ":" as separators, text in quotes copied.
    std::string DateTimeFormatStr = "c";
    // Format of real fields shown as text; empty: up to 15 significant digits. Otherwise "0", "#",
    // "." and "," as in "#,##0.00".
    std::string RealFormatStr;

    // Rebuilds the field list from the "QF." attributes. Throws EQDBFieldError "problem with
    // fields" for a definition without "." as its second character.
    void LoadFieldDefinitions();
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    // Position of the named field (case-insensitive), -1 when there is none.
    int FieldIndex(std::string_view name) const;
    const std::string& FieldName(int index) const;
    // The type code; 1 for an index beyond the list.
    int FieldType(int index) const;

    // Typed reads. Each requires a field of the matching type (EQDBFieldError "problem with
    // fields"); a stored value of the wrong length gives 0, false or "". An index outside the list
    // throws EQDBFieldError "index doesn't correspond to a field".
    std::string AsText(int index) const;
    int32_t AsInteger(int index) const;
    double AsReal(int index) const;
    bool AsBoolean(int index) const;
    double AsDateTime(int index) const;
    double AsDate(int index) const;
    double AsTime(int index) const;
    std::string AsShortString(int index) const;
    std::string AsString(int index) const;

    // The stored bytes of a field, and setting them (typed setters encode for the field's type).
    const std::string& FieldBytes(int index) const;
    void SetFieldBytes(int index, std::string bytes);
    void SetAsInteger(int index, int32_t value);
    void SetAsReal(int index, double value);
    void SetAsBoolean(int index, bool value);
    void SetAsDateTime(int index, double value);
    void SetAsString(int index, std::string_view value);

    virtual void ClearFields();
    // Loads the fields from the current record. A record value that ends before all its fields
    // throws util::StreamError.
    virtual void LoadFields();
    // Stores the fields as a record under the key OnKey supplies. Throws EQDBKeyError "Cannot
    // store data unless an OnKey handler is assigned".
    virtual void StoreFields();

    void DeleteRecord() override;
    void First() override;
    void Last() override;
    void Next() override;
    void Prior() override;

protected:
    void InternalCancel() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalPost() override;
    void InternalRefresh() override;

private:
    const TFieldInfo& Field(int index) const;
    TFieldInfo& Field(int index);
    const std::string& TypedBytes(int index, int type) const;

    std::vector<std::pair<std::string, TFieldInfo>> fields_;
    util::MemoryStream assembly_;
};

// 80-bit extended floating point (little-endian, as stored in real fields) to and from double.
double ExtendedToDouble(const unsigned char bytes[10]);
void DoubleToExtended(double value, unsigned char bytes[10]);

// A TDateTime (days since 30 December 1899, fraction = time of day) formatted with a date-time
// format as TQDBItem::DateTimeFormatStr describes. Throws EQDBConvertError for values outside the
// years 1 to 9999.
std::string FormatDateTime(std::string_view format, double value);

}  // namespace hirelark::storage
