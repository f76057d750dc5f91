#!/usr/bin/env python3
"""Writes sample_trial_form.pdf: the main job's visit form, one page with a
field of each kind (text, date, numbers, a calculated BMI, check box, radio
group, combo box, list box, signature). Run it again after changing the form;
the output is byte-for-byte the same each time."""
import os

objects = {}


def obj(num, body):
    objects[num] = body


def text_stream(data):
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


FONT = 5
# 1 catalog, 2 pages, 3 page, 4 content, 5 Helvetica, 6 AcroForm, fields from 10.
label_lines = []


def label(x, y, text, size=10):
    label_lines.append(b"BT /F1 %d Tf %d %d Td (%s) Tj ET" % (size, x, y, text.encode("latin-1")))


fields = []
annots = []
num = 10


def widget_rect(x, y, w, h):
    return b"[%d %d %d %d]" % (x, y, x + w, y + h)


def add_widget(label_text, label_y, body):
    """A labelled field that is its own widget; its object number."""
    global num
    label(60, label_y, label_text)
    obj(num, body)
    fields.append(num)
    annots.append(num)
    num += 1
    return num - 1


def add_text(name, x, y, w, extra=b"", label_text=None):
    return add_widget(label_text or name, y + 5,
                      b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name.encode() + b") /Rect " +
                      widget_rect(x, y, w, 20) + b" /F 4 /P 3 0 R /DA (/Helv 10 Tf 0 g) /MK << /BC [0 0 0] >> " +
                      extra + b">>")


label(60, 760, "Visit 2 - Vital signs", 16)
label(60, 742, "Sample trial form", 9)
add_text("SubjectID", 200, 700, 150, b"/MaxLen 8 ", "Subject ID")
add_text("VisitDate", 200, 670, 150,
         b"/AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"yyyy-mm-dd\"\\);) >> "
         b"/K << /S /JavaScript /JS (AFDate_KeystrokeEx\\(\"yyyy-mm-dd\"\\);) >> >> ", "Visit date")
add_text("Weight", 200, 640, 80,
         b"/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(1, 0, 0, 0, \"\", true\\);) >> "
         b"/K << /S /JavaScript /JS (AFNumber_Keystroke\\(1, 0, 0, 0, \"\", true\\);) >> >> ", "Weight (kg)")
add_text("Height", 200, 610, 80,
         b"/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(0, 0, 0, 0, \"\", true\\);) >> "
         b"/K << /S /JavaScript /JS (AFNumber_Keystroke\\(0, 0, 0, 0, \"\", true\\);) >> >> ", "Height (cm)")
bmi = add_text("BMI", 200, 580, 80,
               b"/Ff 1 /AA << /C << /S /JavaScript /JS (var w = this.getField\\(\"Weight\"\\).value; "
               b"var h = this.getField\\(\"Height\"\\).value / 100; "
               b"event.value = \\(w > 0 && h > 0\\) ? util.printf\\(\"%.1f\", w / \\(h * h\\)\\) : \"\";) >> >> ",
               "BMI (calculated)")

# Check box.
add_widget("Informed consent signed", 555,
           b"<< /Type /Annot /Subtype /Widget /FT /Btn /T (Consent) /Rect " + widget_rect(200, 550, 16, 16) +
           b" /F 4 /P 3 0 R /DA (/ZaDb 12 Tf 0 g) /MK << /BC [0 0 0] /CA (4) >> /V /Off /AS /Off"
           b" /AP << /N << /Yes 30 0 R /Off 31 0 R >> >> >>")

# Radio group with two kid widgets.
label(60, 525, "Sex")
label(222, 525, "Male")
label(292, 525, "Female")
group = num
num += 1
kids = []
for value, x, on in ((b"Male", 200, 32), (b"Female", 270, 34)):
    obj(num, b"<< /Type /Annot /Subtype /Widget /Parent %d 0 R /Rect " % group + widget_rect(x, 520, 16, 16) +
        b" /F 4 /P 3 0 R /MK << /BC [0 0 0] /CA (l) >> /AS /Off /AP << /N << /" + value +
        b" %d 0 R /Off 31 0 R >> >> >>" % on)
    kids.append(num)
    annots.append(num)
    num += 1
obj(group, b"<< /FT /Btn /Ff 49152 /T (Sex) /V /Off /DA (/ZaDb 12 Tf 0 g) /Kids [" +
    b" ".join(b"%d 0 R" % k for k in kids) + b"] >>")
fields.append(group)

add_widget("Site", 495,
           b"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (Site) /Rect " + widget_rect(200, 490, 150, 20) +
           b" /F 4 /P 3 0 R /DA (/Helv 10 Tf 0 g) /MK << /BC [0 0 0] >>"
           b" /Opt [[(S01) (Site 01 - Berlin)] [(S02) (Site 02 - Lyon)] [(S03) (Site 03 - Turin)]] >>")
add_widget("Adverse events", 445,
           b"<< /Type /Annot /Subtype /Widget /FT /Ch /T (AdverseEvent) /Rect " + widget_rect(200, 410, 150, 50) +
           b" /F 4 /P 3 0 R /DA (/Helv 10 Tf 0 g) /MK << /BC [0 0 0] >>"
           b" /Opt [(None) (Headache) (Nausea) (Fatigue)] >>")
add_widget("Investigator signature", 375,
           b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (InvestigatorSignature) /Rect " +
           widget_rect(200, 340, 200, 45) + b" /F 4 /P 3 0 R /MK << /BC [0 0 0] >> >>")

# Check and radio appearances: 30 check mark, 31 empty, 32/34 dots.
obj(30, text_stream(b"q 0 g BT /ZaDb 12 Tf 2 3 Td (4) Tj ET Q").replace(
    b"<< /Length", b"<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] /Resources << /Font << /ZaDb 7 0 R >> >> /Length"))
obj(31, b"<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] /Length 0 >>\nstream\n\nendstream")
for n in (32, 34):
    obj(n, text_stream(b"q 0 g 8 8 m 12 8 l 12 12 l 8 12 l h f Q").replace(
        b"<< /Length", b"<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] /Length"))

obj(1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>")
obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
       b" /Resources << /Font << /F1 5 0 R >> >> /Annots [" + b" ".join(b"%d 0 R" % a for a in annots) + b"] >>")
obj(4, text_stream(b"\n".join(label_lines)))
obj(5, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
obj(7, b"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>")
obj(6, b"<< /Fields [" + b" ".join(b"%d 0 R" % f for f in fields) + b"] /CO [%d 0 R]" % bmi +
       b" /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R /ZaDb 7 0 R >> >> /NeedAppearances true >>")

out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
size = max(objects) + 1
offsets = {}
for n in sorted(objects):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n" % size
for n in range(size):
    if n in offsets:
        out += b"%010d 00000 n \n" % offsets[n]
    else:
        out += b"%010d 65535 f \n" % 0
out += b"trailer\n<< /Size %d /Root 1 0 R /Info << /Title (Sample trial form) /Producer (hand-written) >> >>\n" % size
out += b"startxref\n%d\n%%%%EOF\n" % xref
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample_trial_form.pdf"), "wb") as f:
    f.write(out)
