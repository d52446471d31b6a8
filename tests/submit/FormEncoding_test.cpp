// Form encoding, media types and the bytes of form request addresses and bodies.
#include "submit/FormEncoding.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "submit/SubmitConstants.h"

namespace hirelark::submit {
namespace {

// Checks the text a form submission sends: UrlEncode escapes values byte by byte, UploadMediaType
// picks a file's type from its extension, and BuildQuery, FormRequestAddress and BuildPostBody
// turn a FormRequestPlan into a GET address, a URL-encoded body or a multipart body. Field and
// CheckBox build plain fields and fields sent only when checked, and Plan fills in the action,
// method and fields. Further plans set the token options, which put a token into the address, into
// the field of that name, or both.
SubmitField Field(std::string name, std::string value) {
    SubmitField f;
    f.name = std::move(name);
    f.value = std::move(value);
    return f;
}

// A check box field is sent only when its value equals checkedValue.
SubmitField CheckBox(std::string name, std::string value, std::string checked) {
    SubmitField f = Field(std::move(name), std::move(value));
    f.onlyWhenChecked = true;
    f.checkedValue = std::move(checked);
    return f;
}

TEST(UrlEncode, EncodesByteByByte) {
    struct Case {
        std::string in, out;
    };
    // Space becomes "+", letters, digits and . - _ * @ pass through, and the other bytes shown
    // become % and two uppercase hex digits, with no character-set conversion.
    const Case cases[] = {
        {"x y&z", "x+y%26z"},
        {"\xE9", "%E9"},  // e acute in Windows-1250: one escape, no UTF-8
        {"\r\n", "%0D%0A"},
        {"a.b-c_d*e", "a.b-c_d*e"},
        {"jan@example.cz", "jan@example.cz"},
        {std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
        {"+/=?%~", "%2B%2F%3D%3F%25%7E"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
    }
}

TEST(MediaType, TableHasEveryExtensionOnce) {
    const auto& table = MediaTypeTable();
    // 187 rows; the loop fails on the first extension listed twice.
    EXPECT_EQ(table.size(), 187u);
    std::set<std::string_view> seen;
    for (const auto& row : table) {
        EXPECT_TRUE(seen.insert(row.extension).second) << row.extension;
    }
}

TEST(MediaType, UploadTypeByExtension) {
    struct Case {
        std::string path, type;
    };
    // Case of the extension does not matter, as .Doc and .JPEG show; unknown or missing
    // extensions, and extensions that belong only to a folder name, fall back to
    // application/octet-stream.
    const Case cases[] = {
        {"C:\\cv\\Novak.Doc", "application/MSWord"},
        {"/home/jan/cv.pdf", "application/PDF"},
        {"cv.rtf", "application/RTF"},
        {"photo.JPEG", "image/JPEG"},
        {"pack.tgz", "application/x-compressed"},
        {"page.stm", "text/html"},
        {"works.wcm", "application/vnd.ms-works"},
        {"letter.wpd", "application/Wordperfect5.1"},
        {"no_extension", "application/octet-stream"},
        {"\"C:\\cv.doc\"", "application/octet-stream"},  // the quotation mark is part of the extension
        {"/folder.doc/file", "application/octet-stream"},
        {"strange.xyz", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        const MediaType t = UploadMediaType(c.path);
        EXPECT_EQ(t.type + "/" + t.subtype, c.type) << c.path;
    }
}

FormRequestPlan Plan(std::string action, std::string method, SubmitFieldList fields) {
    FormRequestPlan plan;
    plan.action = std::move(action);
    plan.method = std::move(method);
    plan.fields = std::move(fields);
    return plan;
}

TEST(FormRequest, QueryAndBodySeparateEveryObject) {
    // The unchecked check box sends nothing but still gets its separator.
    const SubmitFieldList fields = {Field("Name", "a"), CheckBox("News", "", "yes"), Field("Town", "b")};
    // A GET joins the action and the query with "?"; the POST body is the same query text.
    EXPECT_EQ(FormRequestAddress(Plan("http://h/reg.php", "Get", fields)), "http://h/reg.php?Name=a&&Town=b");
    EXPECT_EQ(BuildPostBody(Plan("http://h/reg.php", "Post", fields)).bytes, "Name=a&&Town=b");
}

TEST(FormRequest, FieldRules) {
    struct Case {
        SubmitFieldList fields;
        std::string query;
    };
    // The byte 0x07 in a value splits it into separate values sent under the same name, so a value
    // of only that byte sends two empty values; an unchecked box still leaves its "&", so the
    // query starts with one.
    const Case cases[] = {
        {{Field("Skills", "C\x07SQL")}, "Skills=C&Skills=SQL"},
        {{Field("Skills", "\x07")}, "Skills=&Skills="},
        {{Field("first name", "Jan Novak")}, "first+name=Jan+Novak"},
        {{CheckBox("News", "y s", "y s")}, "News=y s"},  // sent as it is, not encoded
        {{CheckBox("News", "no", "yes"), Field("a", "1")}, "&a=1"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // For each case, the GET query and the POST body must give the same text.
        EXPECT_EQ(BuildQuery(Plan("x", "Get", c.fields)), c.query) << c.query;
        EXPECT_EQ(BuildPostBody(Plan("x", "Post", c.fields)).bytes, c.query) << c.query;
    }
}

TEST(FormRequest, QuestionMarkRule) {
    const SubmitFieldList one = {Field("a", "1")};
    EXPECT_EQ(FormRequestAddress(Plan("http://h/reg.php", "Get", one)), "http://h/reg.php?a=1");
    // An action ending in "?" gets no second one.
    EXPECT_EQ(FormRequestAddress(Plan("http://h/reg.php?", "Get", one)), "http://h/reg.php?a=1");
    // An action that already holds a query but does not end in "?" still gets another "?", giving
    // "?x=2?a=1".
    EXPECT_EQ(FormRequestAddress(Plan("http://h/reg.php?x=2", "Get", one)), "http://h/reg.php?x=2?a=1");
    // A POST keeps its address; any other method posts without a body.
    EXPECT_EQ(FormRequestAddress(Plan("http://h/reg.php", "Post", one)), "http://h/reg.php");
    EXPECT_EQ(FormRequestAddress(Plan("http://h/reg.php", "Send", one)), "http://h/reg.php");
}

TEST(FormRequest, TokenPlacement) {
    // The action ends in "sid=", where the address form of the token goes.
    FormRequestPlan plan = Plan("http://h/reg.php?sid=", "Get", {Field("sid", "old"), Field("a", "1")});
    plan.preRequest = true;
    plan.tokenName = "sid=";
    plan.token = "T0K3N";
    // Placement "2" puts the token both into the address and into the field.
    plan.tokenPlacement = "2";
    plan.fields[0].name = "sid=";
    // Address ends with "?"-less "sid=": the "?" comes first, then the token after the first "sid=".
    EXPECT_EQ(FormRequestAddress(plan), "http://h/reg.php?sid=T0K3N?sid==T0K3N&a=1");

    FormRequestPlan get = Plan("http://h/f.php?sid=", "Get", {Field("sid", "x"), Field("a", "1")});
    get.preRequest = true;
    get.tokenName = "sid";
    get.token = "AB12";
    get.tokenPlacement = "1";  // only the field
    // The address keeps "sid=" unchanged and gets "?" because it does not end in one; the field
    // sid carries AB12 instead of x.
    EXPECT_EQ(FormRequestAddress(get), "http://h/f.php?sid=?sid=AB12&a=1");
    get.tokenPlacement = "0";  // only the address
    // The token goes right after the first "sid" in the address, before its "=", and the field
    // keeps x.
    EXPECT_EQ(FormRequestAddress(get), "http://h/f.php?sidAB12=?sid=x&a=1");
    get.tokenName = "absent";  // inserted at the position of the name's length
    // "absent" has 6 characters, so AB12 lands after "http:/".
    EXPECT_EQ(FormRequestAddress(get), "http:/AB12/h/f.php?sid=?sid=x&a=1");

    FormRequestPlan post = Plan("http://h/p", "Post", {Field("tok en", "x"), Field("a", "1")});
    post.preRequest = true;
    post.tokenName = "tok en";
    post.token = "Z9";
    post.tokenPlacement = "2";
    // The field's name is URL-encoded to "tok+en" and its value is replaced by the token.
    EXPECT_EQ(BuildPostBody(post).bytes, "tok+en=Z9&a=1");
    post.tokenPlacement = "1";  // a POST puts the token into fields for "0" and "2" only
    EXPECT_EQ(BuildPostBody(post).bytes, "tok+en=x&a=1");
}

TEST(FormRequest, MultipartLayout) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/cv.Doc";
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content includes CR LF and "--" to show that the file's bytes are copied unescaped
        // into their part.
        f.write(QByteArray("\x00\x01\r\n--x", 7));
    }
    // The path is quoted; the part names the file cv.Doc without the quotes or the folder.
    SubmitField file = Field("cv file", "\"" + path + "\"");
    file.isFile = true;
    FormRequestPlan plan = Plan("http://h/p", "Post",
                                {Field("n\"x",
                                       "a\x07"
                                       "b"),
                                 file, CheckBox("c", "1", "1")});
    plan.multipart = true;
    const PostBody body = BuildPostBody(plan);
    // kBoundaryLine starts with "--", so the Content-Type header gives it without those two
    // characters.
    const std::string b(constants::kBoundaryLine);
    EXPECT_EQ(body.contentType, "multipart/form-data; boundary=" + b.substr(2));
    // Each part is the boundary line, a Content-Disposition line with the URL-encoded name, an
    // empty line, the value and CR LF; the 0x07 in the first value gives two parts, the file part
    // adds filename and Content-Type, and the body ends with the boundary followed by "--".
    const std::string expected =
        b + "\r\nContent-Disposition: form-data; name=\"n%22x\"\r\n\r\na\r\n" + b +
        "\r\nContent-Disposition: form-data; name=\"n%22x\"\r\n\r\nb\r\n" + b +
        "\r\nContent-Disposition: form-data; name=\"cv+file\"; filename=\"cv.Doc\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        std::string("\x00\x01\r\n--x", 7) + "\r\n" + b +
        "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n1\r\n" + b + "--\r\n";
    EXPECT_EQ(body.bytes, expected);
    // The quotation marks are removed for opening but stay part of the extension.
    EXPECT_EQ(body.uploadType.subtype, "octet-stream");

    FormRequestPlan empty = Plan("http://h/p", "Post", {});
    empty.multipart = true;
    // With no fields, only the closing boundary is written.
    EXPECT_EQ(BuildPostBody(empty).bytes, b + "--\r\n");
}

TEST(FormRequest, UnreadableUploadFileThrowsNamingIt) {
    SubmitField file = Field("cv", "/nonexistent/folder/cv.pdf");
    file.isFile = true;
    FormRequestPlan plan = Plan("http://h/p", "Post", {file});
    plan.multipart = true;
    try {
        BuildPostBody(plan);
        FAIL() << "no error";
    } catch (const UploadFileError& e) {
        // The error text must name the file that could not be read.
        EXPECT_NE(std::string(e.what()).find("/nonexistent/folder/cv.pdf"), std::string::npos);
    }
}

}  // namespace
}  // namespace hirelark::submit
