#!/usr/bin/python3
"""Writes the sources of the demo agency database from the compact table below.

    demo/make_demo_source.py            # rewrites demo/demo.json, demo/demo-update.json, demo/demo-cv.pdf

The sources keep three placeholders that the build replaces (hirelark-db build --define):
@HIRELARK_DEMO_PORT@ (the demo portal's web port), @HIRELARK_DEMO_DIR@ (the folder the database is
built into, which holds the demo CV) and nothing else: e-mail addresses need no port, the SMTP port
lives in the demo settings. Run it after changing the table and commit what it writes.
"""
import base64
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PORTAL = "http://127.0.0.1:@HIRELARK_DEMO_PORT@"
CV_FILE = "@HIRELARK_DEMO_DIR@/demo-cv.pdf"

# ---- Dictionary: every $-word in English and Czech -------------------------------------------------
WORDS = {
    "$Name": ("Name", "Jméno"), "$Email": ("E-mail", "E-mail"), "$Phone": ("Phone", "Telefon"),
    "$Address": ("Address", "Adresa"), "$Salary": ("Expected salary", "Očekávaný plat"),
    "$Position": ("Position wanted", "Požadovaná pozice"), "$Skills": ("Skills", "Dovednosti"),
    "$Newsletter": ("Send me job offers", "Posílat mi nabídky práce"),
    "$WorkType": ("Type of work", "Typ úvazku"), "$FullTime": ("Full-time", "Plný úvazek"),
    "$PartTime": ("Part-time", "Částečný úvazek"), "$CvFile": ("CV file", "Soubor s životopisem"),
    "$Note": ("Note for the agency", "Poznámka pro agenturu"), "$Personal": ("Personal data", "Osobní údaje"),
    "$Experience": ("Experience", "Praxe"), "$Years": ("Years of experience", "Roky praxe"),
    "$PleaseEnter": ("Please enter", "Vyplňte prosím"), "$PleaseChoose": ("Please choose", "Vyberte prosím"),
    "$ByField": ("By field", "Podle oboru"), "$ByRegion": ("By region", "Podle regionu"),
    "$IT": ("Information technology", "Informační technologie"), "$Software": ("Software", "Software"),
    "$Networks": ("Networks", "Sítě"), "$Finance": ("Finance", "Finance"), "$Accounting": ("Accounting", "Účetnictví"),
    "$Banking": ("Banking", "Bankovnictví"), "$Engineering": ("Engineering", "Strojírenství"),
    "$Mechanical": ("Mechanical", "Strojní"), "$Electrical": ("Electrical", "Elektro"),
    "$Health": ("Health care", "Zdravotnictví"), "$Nursing": ("Nursing", "Ošetřovatelství"),
    "$Pharmacy": ("Pharmacy", "Lékárenství"), "$Bohemia": ("Bohemia", "Čechy"), "$Prague": ("Prague", "Praha"),
    "$Pilsen": ("Pilsen", "Plzeň"), "$Moravia": ("Moravia", "Morava"), "$Brno": ("Brno", "Brno"),
    "$Ostrava": ("Ostrava", "Ostrava"), "$Abroad": ("Abroad", "Zahraničí"), "$Germany": ("Germany", "Německo"),
    "$Austria": ("Austria", "Rakousko"), "$Contact": ("Contact", "Kontakt"), "$About": ("About the agency", "O agentuře"),
    "$Logo": ("Logo", "Logo"), "$More": ("More", "Více"), "$Web": ("Web", "Web"), "$Founded": ("Founded", "Založeno"),
    "$Offices": ("Offices", "Pobočky"), "$Fees": ("Fees", "Poplatky"), "$NoFees": ("No fees for candidates", "Pro uchazeče zdarma"),
    "$SelectCv": ("Select your CV", "Vyberte svůj životopis"), "$Documents": ("Documents", "Dokumenty"),
    "$CvFilter": ("CV documents", "Dokumenty s životopisem"), "$AllFiles": ("All files", "Všechny soubory"),
    "$Languages": ("Languages", "Jazyky"), "$English": ("English", "Angličtina"), "$German": ("German", "Němčina"),
    "$DearSirs": ("Dear Sir or Madam,", "Vážení,"), "$Regards": ("Kind regards", "S pozdravem"),
    "$Application": ("Job application", "Žádost o zaměstnání"), "$JobsDesk": ("Jobs desk", "Oddělení náboru"),
    "$HrManager": ("HR manager", "Personální manažer"), "$Reception": ("Reception", "Recepce"),
    "$FormMail": ("Registration form", "Registrační formulář"),
}

COMMON = ["$Name", "$Email", "$Phone", "$Address", "$Salary", "$Position"]
PERSONA = {"$Name": "Jana Nováková", "$Email": "jana.novakova@example.test", "$Phone": "+420 601 234 567",
           "$Address": "Vinohradská 12\r\n120 00 Praha 2", "$Salary": "45000", "$Position": "Software tester"}

FIELDS = [("$IT", ["$Software", "$Networks"]), ("$Finance", ["$Accounting", "$Banking"]),
          ("$Engineering", ["$Mechanical", "$Electrical"]), ("$Health", ["$Nursing", "$Pharmacy"])]
REGIONS = [("$Bohemia", ["$Prague", "$Pilsen"]), ("$Moravia", ["$Brno", "$Ostrava"]),
           ("$Abroad", ["$Germany", "$Austria"])]
GROUPS = {"agency": "Recruitment agencies", "server": "Job servers", "company": "Companies", "bank": "CV banks"}

# key, group, way, field (index, sub), region (index, sub), checked
#   way: get | post | upload | token0 | token1 | token2 | visit | relocate | referer | formmail |
#        email | email-multi | both
AGENCIES = [
    ("Northwind Recruitment", "agency", "post", (0, 0), (0, 0), True),
    ("Bohemia Jobs", "server", "get", (0, 1), (0, 0), True),
    ("Vltava Personnel", "agency", "upload", (1, 0), (0, 0), True),
    ("Charles Bridge Careers", "agency", "token1", (0, 0), (0, 0), True),
    ("Moravian Talent", "agency", "visit", (2, 0), (1, 0), True),
    ("Silesia Staffing", "agency", "email", (2, 1), (1, 1), True),
    ("Danube Executive Search", "agency", "email-multi", (1, 1), (2, 1), True),
    ("Pilsner Engineering", "company", "formmail", (2, 0), (0, 1), True),
    ("Elbe Health Careers", "agency", "both", (3, 0), (0, 0), True),
    ("Krkonose IT", "company", "token0", (0, 1), (0, 1), True),
    ("Sumava Software", "company", "token2", (0, 0), (0, 1), True),
    ("Brno Tech Park", "company", "relocate", (0, 0), (1, 0), True),
    ("Ostrava Steelworks", "company", "referer", (2, 1), (1, 1), True),
    ("CV Bank Central", "bank", "upload", (1, 0), (0, 0), True),
    ("JobPortal CZ", "server", "get", (0, 0), (0, 0), True),
    ("Praha Finance Jobs", "server", "post", (1, 1), (0, 0), True),
    ("Tatra Nursing", "agency", "email", (3, 0), (1, 0), True),
    ("Ceske Budejovice Works", "company", "post", (2, 0), (0, 1), False),
    ("Hradec Pharma", "company", "formmail", (3, 1), (0, 0), True),
    ("Liberec Textile Careers", "company", "get", (2, 1), (0, 1), False),
    ("Olomouc Accounting", "agency", "visit", (1, 0), (1, 0), True),
    ("Zlin Shoes HR", "company", "post", (2, 0), (1, 0), True),
    ("Bavaria Border Jobs", "agency", "email-multi", (2, 1), (2, 0), True),
    ("Vienna Bridge Recruiting", "agency", "both", (1, 1), (2, 1), True),
    ("Dresden Engineering Search", "agency", "upload", (2, 0), (2, 0), True),
    ("Karlovy Vary Spa Staff", "company", "email", (3, 0), (0, 1), True),
    ("Jihlava Logistics", "company", "get", (2, 1), (1, 0), False),
    ("Pardubice Electronics", "company", "token1", (2, 1), (0, 0), True),
    ("Usti Chemical Careers", "company", "post", (3, 1), (0, 1), True),
    ("Opava Banking Group", "company", "formmail", (1, 1), (1, 1), True),
    ("Kladno IT Services", "company", "upload", (0, 1), (0, 0), True),
    ("Teplice Health Network", "agency", "visit", (3, 0), (0, 1), True),
    ("Hodonin Energy", "company", "referer", (2, 1), (1, 0), True),
    ("Znojmo Wine Jobs", "server", "get", (1, 0), (1, 0), False),
    ("Trebic Nuclear Careers", "company", "email", (2, 1), (1, 0), True),
    ("Prerov Machinery", "company", "relocate", (2, 0), (1, 1), True),
    ("Kolin Automotive", "company", "post", (2, 0), (0, 0), True),
    ("Tabor Accounting Partners", "agency", "both", (1, 0), (0, 1), False),
    ("Melnik Networks", "company", "token0", (0, 1), (0, 0), True),
    ("Cheb Border Staffing", "agency", "email-multi", (3, 1), (2, 0), True),
    ("Most Mining Jobs", "server", "upload", (2, 1), (0, 1), True),
    ("Jablonec Glass HR", "company", "get", (2, 0), (0, 1), True),
]

# Agencies only the newer edition has, and agencies whose form it changes.
UPDATE_NEW = [
    ("Austerlitz Analytics", "company", "post", (0, 0), (1, 0), True),
    ("Krumlov Castle Careers", "agency", "email", (3, 1), (0, 1), True),
    ("Vyskov Robotics", "company", "upload", (2, 1), (1, 0), True),
]
UPDATE_CHANGED = ["Northwind Recruitment", "Zlin Shoes HR"]


def slug(key):
    return "".join(c.lower() if c.isalnum() else "-" for c in key).strip("-")


def domain(key):
    return slug(key).replace("-", "") + ".test"


# ---- Controls ------------------------------------------------------------------------------------
class Page:
    """Lays controls out in rows: a label at the left, the control at the right."""

    def __init__(self, key):
        self.controls = []
        self.names = set()
        self.key = key

    def name(self, stem):
        n = 1
        while "%s%d" % (stem, n) in self.names:
            n += 1
        self.names.add("%s%d" % (stem, n))
        return "%s%d" % (stem, n)

    def add(self, control):
        self.controls.append(control)
        return control

    def label(self, word, top, parent="ScrollBox1", left=8):
        return self.add({"kind": "label", "Name": self.name("Label"), "Parent": parent, "Left": left,
                         "Top": top + 3, "Width": 140, "CaptionSource": word})

    def edit(self, word, field, top, parent="ScrollBox1", required=True, common=True, min_length=0):
        self.label(word, top, parent)
        control = {"kind": "edit", "Name": self.name("Edit"), "Parent": parent, "Left": 160, "Top": top,
                   "Width": 220, "FieldName": field, "ReportCaption": word, "HintSource": word,
                   "ShowHint": True, "Text": PERSONA.get(word, "")}
        if common:
            control["CommonParameter"] = word
        if required:
            control["Required"] = True
            control["MissingMessage"] = "$PleaseEnter " + word
        if min_length:
            control["MinLength"] = min_length
        return self.add(control)

    def memo(self, word, field, top, parent="ScrollBox1", common=True):
        self.label(word, top, parent)
        control = {"kind": "memo", "Name": self.name("Memo"), "Parent": parent, "Left": 160, "Top": top,
                   "Width": 220, "Height": 48, "FieldName": field, "ReportCaption": word,
                   "Lines": PERSONA.get(word, ""), "ShownValue": PERSONA.get(word, ""),
                   "SentValue": PERSONA.get(word, "")}
        if common:
            control["CommonParameter"] = word
        return self.add(control)

    def combo(self, word, field, top, items, values, chosen=0, parent="ScrollBox1"):
        self.label(word, top, parent)
        return self.add({"kind": "comboBox", "Name": self.name("Combo"), "Parent": parent, "Left": 160, "Top": top,
                         "Width": 220, "FieldName": field, "ReportCaption": word, "Items": items, "Values": values,
                         "ShownValue": items[chosen], "SentValue": values[chosen], "Required": True,
                         "EmptyValue": "", "MissingMessage": "$PleaseChoose " + word})

    def listbox(self, word, field, top, items, values, chosen, parent="ScrollBox1"):
        self.label(word, top, parent)
        return self.add({"kind": "listBox", "Name": self.name("List"), "Parent": parent, "Left": 160, "Top": top,
                         "Width": 220, "Height": 60, "FieldName": field, "ReportCaption": word,
                         "MultiSelect": True, "Items": items, "Values": values,
                         "ShownValue": "\x07".join(items[i] for i in chosen),
                         "SentValue": "\x07".join(values[i] for i in chosen)})

    def check(self, word, field, top, checked=True, parent="ScrollBox1"):
        return self.add({"kind": "checkBox", "Name": self.name("Check"), "Parent": parent, "Left": 160, "Top": top,
                         "Width": 220, "CaptionSource": word, "FieldName": field, "ReportCaption": word,
                         "CheckedValue": "yes", "Checked": checked, "ShownValue": "yes" if checked else "",
                         "SentValue": "yes" if checked else ""})

    def radios(self, top, parent="ScrollBox1"):
        box = self.add({"kind": "groupBox", "Name": self.name("Group"), "Parent": parent, "Left": 160, "Top": top,
                        "Width": 220, "Height": 64, "CaptionSource": "$WorkType"})
        for i, (word, value) in enumerate([("$FullTime", "full"), ("$PartTime", "part")]):
            self.add({"kind": "radioButton", "Name": self.name("Radio"), "Parent": box["Name"], "Left": 12,
                      "Top": 18 + 20 * i, "Width": 180, "CaptionSource": word, "FieldName": "worktype",
                      "ReportCaption": "$WorkType", "CheckedValue": value, "Checked": i == 0,
                      "ShownValue": value if i == 0 else "", "SentValue": value if i == 0 else ""})
        return box

    def file(self, top, parent="ScrollBox1"):
        self.label("$CvFile", top, parent)
        return self.add({"kind": "fileName", "Name": self.name("File"), "Parent": parent, "Left": 160, "Top": top,
                         "Width": 220, "FieldName": "cv", "ReportCaption": "$CvFile", "FileName": CV_FILE,
                         "ShownValue": CV_FILE, "SentValue": CV_FILE, "Required": True,
                         "MissingMessage": "$SelectCv", "DialogTitle": "$SelectCv", "DefaultExt": "pdf",
                         "Filter": "$CvFilter|*.pdf;*.doc;*.rtf;*.txt|$AllFiles|*.*"})

    def hidden(self, field, value, caption="Source"):
        return self.add({"kind": "hidden", "ReportCaption": caption, "FieldName": field,
                         "ReportValue": value, "Value": value})


def personal(page, top=8, parent="ScrollBox1", phone=True):
    page.edit("$Name", "name", top, parent, min_length=3)
    page.edit("$Email", "email", top + 28, parent)
    if phone:
        page.edit("$Phone", "phone", top + 56, parent, required=False)
    return top + (84 if phone else 56)


def full_form(page, upload=False):
    top = personal(page)
    page.memo("$Address", "address", top)
    top += 56
    page.edit("$Salary", "salary", top, required=False)
    top += 28
    page.combo("$Position", "position", top, ["Software tester", "Developer", "Accountant", "Nurse"],
               ["tester", "dev", "acc", "nurse"])
    top += 28
    page.listbox("$Skills", "skills", top, ["C++", "SQL", "Qt", "Accounting"], ["cpp", "sql", "qt", "acc"], [0, 1])
    top += 68
    page.radios(top)
    top += 72
    page.check("$Newsletter", "news", top)
    top += 28
    if upload:
        page.file(top)
        top += 28
        box = page.add({"kind": "scrollBox", "Name": "SB1", "Parent": "ScrollBox1", "Left": 8, "Top": top,
                        "Width": 380, "Height": 70})
        page.memo("$Note", "note", 4, parent=box["Name"], common=False)
    page.hidden("source", "hirelark-demo")


def tabbed_form(page):
    pc = page.add({"kind": "pageControl", "Name": "Pages1", "Parent": "ScrollBox1", "Left": 8, "Top": 8,
                   "Width": 400, "Height": 230})
    personal_tab = page.add({"kind": "tabSheet", "Name": "TabPersonal", "PageControl": pc["Name"],
                             "CaptionSource": "$Personal"})
    experience_tab = page.add({"kind": "tabSheet", "Name": "TabExperience", "PageControl": pc["Name"],
                               "CaptionSource": "$Experience"})
    top = personal(page, 8, personal_tab["Name"])
    page.memo("$Address", "address", top, parent=personal_tab["Name"])
    page.edit("$Years", "years", 8, experience_tab["Name"], required=False, common=False)["Text"] = "5"
    page.combo("$Position", "position", 36, ["Developer", "Analyst", "Tester"], ["dev", "ana", "test"],
               parent=experience_tab["Name"])
    page.listbox("$Languages", "languages", 64, ["$English", "$German"], ["en", "de"], [0],
                 parent=experience_tab["Name"])
    page.hidden("source", "hirelark-demo")


# ---- Agencies ------------------------------------------------------------------------------------
def agency(key, group, way, field, region, checked, changed=False):
    s = slug(key)
    base = PORTAL + "/agency/" + s
    header = {"subject": key, "checked": checked, "ownerForm": "HlavniForm", "charset": "iso-8859-2",
              "cvLanguages": "24,18", "photo": "1" if way in ("upload", "both") else "0"}
    page = Page(key)
    mail = way in ("email", "email-multi", "both")
    recipients = []
    if way == "get":
        header.update(address=base + "/register", method="Get")
        personal(page, phone=False)
        page.combo("$Position", "position", 64, ["Software tester", "Developer", "Accountant"], ["tester", "dev", "acc"])
    elif way in ("post", "both", "referer", "relocate"):
        header.update(address=base + ("/old-form" if way == "relocate" else "/apply"), method="Post")
        if way == "referer":
            header["requestHeader"] = base + "/jobs"
        full_form(page)
    elif way == "upload":
        header.update(address=base + "/upload", method="Post")
        full_form(page, upload=True)
    elif way.startswith("token"):
        placement = way[-1]
        header.update(method="Post", tokenRequest="1", tokenAddress=base + "/token-page", tokenMethod="Get",
                      tokenPlacement=placement, tokenMarker='name="csrf" value=', tokenStart='"', tokenEnd='"')
        if placement == "1":
            header.update(address=base + "/apply", tokenName="csrf")
        elif placement == "0":
            header.update(address=base + "/apply?csrf=", tokenName="csrf=")
        else:
            header.update(address=base + "/apply?csrf", tokenName="csrf")
        tabbed_form(page)
        if placement in ("1", "2"):
            page.hidden("csrf", "", caption="Token")
    elif way == "visit":
        header.update(address=base + "/apply", method="Post", visitFirst="1", visitAddress=base + "/welcome")
        full_form(page)
    elif way == "formmail":
        header.update(address="mailto:forms@" + domain(key), method="Post", formMailSubject="Registration form " + key)
        personal(page)
        page.combo("$Position", "position", 92, ["Engineer", "Technician", "Pharmacist"], ["eng", "tech", "pharm"])
        page.check("$Newsletter", "news", 120)
        page.hidden("source", "hirelark-demo")
    if mail:
        address = "jobs@" + domain(key)
        header.update(email=address, salutation="Dear Sir or Madam,", closing="Kind regards",
                      message="I would like to offer you my services.\nPlease find my CV attached.",
                      mailSubject="Job application", activeRecipient="$JobsDesk")
        if way == "email-multi":
            recipients = [
                {"text": "$JobsDesk", "checked": True, "columns": [address, "Dear Sir or Madam,", "Kind regards"]},
                {"text": "$HrManager", "columns": ["hr@" + domain(key), "Dear HR manager,", "Kind regards"]},
                {"text": "$Reception", "columns": ["office@" + domain(key), "Hello,", "Best wishes"]},
            ]
        if way == "both":
            header["way"] = "1" if field[0] % 2 else "0"
    if changed:
        # The newer edition asks for the years of experience as well and renames the salary field.
        page.edit("$Years", "years", 420, required=False, common=False)["Text"] = "3"
        for c in page.controls:
            if c.get("FieldName") == "salary":
                c["FieldName"] = "salary_czk"
        # One of them also renames its phone field, so an upgrade has a value it cannot carry.
        if key == "Zlin Shoes HR":
            for c in page.controls:
                if c.get("FieldName") == "phone":
                    c["Name"] = "PhoneEdit"
    fi, fs = field
    ri, rs = region
    categories = [
        ["Tree1", GROUPS[group], key],
        ["Tree2", FIELDS[fi][0], FIELDS[fi][1][fs], key],
        ["Tree3", REGIONS[ri][0], REGIONS[ri][1][rs], key],
    ]
    result = {"key": key, "categories": categories, "header": header, "controls": page.controls}
    if recipients:
        result["recipients"] = recipients
    return result


def details(key, way, group, picture):
    d = domain(key)
    pages = [
        {"name": "Contact", "caption": "$Contact", "kind": "grid",
         "rows": [["$Phone", "+420 555 %03d %03d" % (len(key), sum(map(ord, key)) % 1000)],
                  ["$Email", "jobs@" + d], ["$Web", "https://www." + d + "/"],
                  ["$Founded", str(1990 + len(key) % 30)]]},
        {"name": "About", "caption": "$About", "kind": "richText",
         "text": "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 {\\b %s} is one of the %s of the "
                 "Hirelark demo.\\par Registration: %s.\\par}" % (key, GROUPS[group].lower(), way)},
    ]
    if picture:
        pages.append({"name": "Logo", "caption": "$Logo", "kind": "picture", "pictureType": 0,
                      "data": {"b64": LOGO_B64}})
    pages.append({"name": "More", "caption": "$More", "kind": "nested",
                  "node": {"name": "MorePages", "pages": [
                      {"name": "Offices", "caption": "$Offices", "kind": "grid",
                       "rows": [["$Prague", "Národní 1"], ["$Brno", "Masarykova 2"]]},
                      {"name": "Fees", "caption": "$Fees", "kind": "richText",
                       "text": "{\\rtf1\\ansi $NoFees\\par}"}]}})
    return {"key": key, "root": {"pages": pages}}


def bitmap(width, height):
    """A 24-bit BMP: a blue field with a white "H"."""
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):  # bottom-up rows
        line = bytearray()
        for x in range(width):
            in_h = (8 <= x < 16 or width - 16 <= x < width - 8 or (16 <= x < width - 16 and height // 2 - 4 <= y < height // 2 + 4))
            in_h = in_h and 6 <= y < height - 6
            line += bytes((255, 255, 255)) if in_h else bytes((160, 90, 30 + y * 3))
        pixels += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


LOGO_B64 = base64.b64encode(bitmap(48, 32)).decode()


def source(file_name, table, changed=(), change_list=None):
    agencies = [agency(*row, changed=row[0] in changed) for row in table]
    trees = [{"name": "Tree1", "captionSource": "Agencies", "items": []},
             {"name": "Tree2", "captionSource": "$ByField", "items": []},
             {"name": "Tree3", "captionSource": "$ByRegion", "items": []}]
    groups = {}
    for row in table:
        groups.setdefault(GROUPS[row[1]], []).append(row)
    # The agency tree is shown as stored (only the category trees are sorted when a database is
    # opened) and its tab says "A-Z": its groups and agencies are written in alphabetical order.
    for group in sorted(groups, key=str.casefold):
        rows = sorted(groups[group], key=lambda r: r[0].casefold())
        trees[0]["items"].append({"text": group, "children": [{"text": r[0], "checked": r[5]} for r in rows]})
    for tree, table_of, index in ((trees[1], FIELDS, 3), (trees[2], REGIONS, 4)):
        for i, (top, subs) in enumerate(table_of):
            children = []
            for j, sub in enumerate(subs):
                leaves = [{"text": r[0], "checked": r[5]} for r in table if r[index] == (i, j)]
                if leaves:
                    children.append({"source": sub, "children": leaves})
            if children:
                tree["items"].append({"source": top, "children": children})
    stem = file_name.rsplit(".", 1)[0]
    result = {
        "format": "hirelark-agency-source", "version": 1,
        "comment": "Written by demo/make_demo_source.py; edit the table there and run it again.",
        "fileName": file_name, "identity": "demo.mfd",
        "companions": {"details": stem + "-details.qdb", "dictionary": stem + "-dictionary.qdb",
                       "languageList": stem + "-languages.qdb"},
        "language": "en", "reportLanguage": "en",
        "commonParameters": COMMON,
        "sharedTexts": [{"line": 17, "number": 1, "text": "I am looking for a new job.\nMy CV is attached."},
                        {"line": 18, "number": 1, "text": "Job application"}],
        "trees": trees,
        "agencies": agencies,
        "details": [details(r[0], r[2], r[1], i % 3 == 0) for i, r in enumerate(table)],
        "dictionary": [{"word": w, "translations": [["en", en], ["cs", cs]]} for w, (en, cs) in sorted(WORDS.items())],
        "languages": [{"code": c, "names": [["en", en], ["cs", cs]]} for c, en, cs in
                      [("en", "English", "Angličtina"), ("cs", "Czech", "Čeština"), ("de", "German", "Němčina"),
                       ("sk", "Slovak", "Slovenština")]],
    }
    if change_list is not None:
        result["changeList"] = change_list
    # Two agencies refer to the shared message and subject instead of their own.
    for a in result["agencies"]:
        if a["key"] in ("Silesia Staffing", "Tatra Nursing"):
            a["header"]["message"] = "MSG#1"
            a["header"]["mailSubject"] = "SBJ#1"
    return result


def pdf():
    """A one-page PDF with a few lines of text (the demo CV)."""
    lines = ["Jana Novakova - Curriculum vitae", "Software tester, 5 years of experience",
             "jana.novakova@example.test, +420 601 234 567", "Made for the Hirelark demo."]
    text = "BT /F1 14 Tf 72 760 Td 18 TL " + " ".join("(%s) '" % l for l in lines) + " ET"
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               "<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (i, body)).encode()
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode()
    out += "".join("%010d 00000 n \n" % o for o in offsets).encode()
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)).encode()
    return out


def main():
    def write(name, data):
        with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False, indent=1)
            f.write("\n")
    write("demo.json", source("demo.mfd", AGENCIES))
    write("demo-update.json", source("demo-update.mfd", AGENCIES + UPDATE_NEW, UPDATE_CHANGED, UPDATE_CHANGED))
    with open(os.path.join(HERE, "demo-cv.pdf"), "wb") as f:
        f.write(pdf())


if __name__ == "__main__":
    main()
