// Oracle: a PDF built here is rewritten by qpdf; every stream of the result,
// decoded by pdf_stream_acc, must equal qpdf's own filtered stream data.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/pdf_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

class pdf_qpdf_oracle_test : public vl_engine_test {};

// Returns what the command wrote to stdout, or an empty string when no pipe could be opened. The
// status is the raw pclose value, in which 0 means the command exited with code 0.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

// Produces a zlib-wrapped stream, the form /FlateDecode reads. compressBound gives the worst-case
// size; compress then overwrites size with the real one, and the string is cut to it.
std::string deflate(const std::string& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
           uLong(plain.size()));
  out.resize(size);
  return out;
}

// Four bytes form one big-endian number, written as five base-85 digits counted from '!'. "Man "
// is 0x4D616E20, with digits 24 73 80 78 61, so it becomes "9jqo^".
std::string ascii85(const std::string& data) {
  std::string out;
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    uint32_t v = (uint32_t(uint8_t(data[i])) << 24) | (uint32_t(uint8_t(data[i + 1])) << 16) |
                 (uint32_t(uint8_t(data[i + 2])) << 8) | uint8_t(data[i + 3]);
    // The short form holds for a whole group of zeros only; a zero tail below is written out in
    // '!' digits.
    if (v == 0) {
      out += 'z';
      continue;
    }
    char group[5];
    // The remainder gives the lowest digit first, so the group is filled from its end.
    for (int k = 4; k >= 0; --k) {
      group[k] = char('!' + v % 85);
      v /= 85;
    }
    out.append(group, 5);
  }
  // A tail of 1 to 3 bytes is padded with zeros and written as one digit more than it has bytes. A
  // lone 'A' gives 0x41000000, of which only "5l" is kept.
  if (i < data.size()) {
    size_t rest = data.size() - i;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (k < rest ? uint8_t(data[i + k]) : 0);
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = char('!' + v % 85);
      v /= 85;
    }
    out.append(group, rest + 1);
  }
  return out + "~>";
}

// A length byte of 0 to 127 announces that many literal bytes plus one, 129 to 255 a single byte
// repeated 257 minus length times, and 128 ends the data. Hence both kinds are capped at 128
// bytes.
std::string runlength(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size();) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      out += char(257 - run);
      out += data[i];
      i += run;
    } else {
      // The literal is not searched for runs, so it may swallow the start of one.
      size_t n = std::min<size_t>(128, data.size() - i);
      out += char(n - 1);
      out.append(data, i, n);
      i += n;
    }
  }
  return out + char(128);
}

// Row tag 2 is the PNG "Up" filter: each byte is stored as its difference, modulo 256, from the
// byte above, and the first row is taken against zeros. A short last row is padded to full width.
std::string png_up_rows(const std::string& data, size_t columns) {
  std::string out;
  std::string previous(columns, '\0');
  for (size_t at = 0; at < data.size(); at += columns) {
    std::string row = data.substr(at, columns);
    row.resize(columns, '\0');
    out += '\x02';
    for (size_t k = 0; k < columns; ++k) out += char(uint8_t(row[k]) - uint8_t(previous[k]));
    // The unfiltered row is kept, because a decoder adds differences to rows it has already
    // restored.
    previous = row;
  }
  return out;
}

// A small document: catalog, one page, and extra streams listed in /Extra.
std::string build_pdf(const std::vector<std::pair<std::string, std::string>>& streams) {
  // The object at index i gets number i + 1, so the push order below fixes the references: catalog
  // 1, pages 2, page 3, contents 4, extra streams from 5.
  std::vector<std::string> objects;
  std::string extra = "[";
  for (size_t i = 0; i < streams.size(); ++i) extra += " " + std::to_string(5 + i) + " 0 R";
  extra += " ]";
  // qpdf drops objects that nothing refers to, so /Extra is what carries the streams into its
  // output.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /Extra " + extra + " >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  const std::string content = "BT /F1 12 Tf 20 100 Td (Hello) Tj ET\n0 0 1 rg 10 10 50 50 re f\n";
  // The newline before "endstream" is not counted in /Length.
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  for (const auto& s : streams) {
    objects.push_back("<< " + s.first + " /Length " + std::to_string(s.second.size()) + " >>\nstream\n" + s.second +
                      "\nendstream");
  }
  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = file.size();
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // A classic cross-reference entry is exactly 20 bytes, which the space before the newline
    // completes.
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

TEST_F(pdf_qpdf_oracle_test, streams_match_qpdf_filtered_data) {
  VL_REQUIRE_TOOL("qpdf");
  int status = 0;

  // The fixed seed gives the same bytes on every run.
  std::mt19937 rng(5);
  std::string random_bytes(3000, '\0');
  for (auto& c : random_bytes) c = char(rng());
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of repetitive stream text\n";
  // runlength splits this into 'a' runs of 128, 128 and 44, a 128-byte literal that reaches 123
  // zeros into the zero run, a run of the last 6 zeros, and the literal "end".
  std::string runs = std::string(300, 'a') + "bcd" + std::string(2, 'e') + std::string(129, '\0') + "end";
  // Filters are listed in decoding order, so the chained entry is deflated first and then put into
  // ASCII85. The plain ASCII85 entry has 785 bytes: its last eight zeros give a 'z' group and a
  // one-byte tail.
  const std::vector<std::pair<std::string, std::string>> streams = {
      {"", text},
      {"", random_bytes},
      {"/Filter /FlateDecode", deflate(text)},
      {"/Filter /ASCIIHexDecode", [&] {
         std::string h;
         // The unsigned type matters: a negative char would be widened to int and print more than
         // two hex digits.
         for (unsigned char c : random_bytes.substr(0, 500)) {
           char b[3];
           std::snprintf(b, sizeof(b), "%02X", c);
           h += b;
         }
         return h + ">";
       }()},
      {"/Filter /ASCII85Decode", ascii85(random_bytes.substr(0, 777) + std::string(8, '\0'))},
      {"/Filter /RunLengthDecode", runlength(runs)},
      {"/Filter [/ASCII85Decode /FlateDecode]", ascii85(deflate(text))},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>", deflate(png_up_rows(text, 5))},
  };
  char dir_template[] = "/tmp/pdf_oracle_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string input = dir + "/in.pdf";
  {
    // The inner scope closes the file, so everything is on disk before qpdf opens it.
    std::ofstream out(input, std::ios::binary);
    out << build_pdf(streams);
  }
  // With --decode-level=none qpdf decodes no stream, so the encodings made above reach the
  // accessor; the other pass leaves qpdf its default decoding.
  for (const char* extra_options : {"", "--decode-level=none"}) {
    const std::string output = dir + "/out.pdf";
    std::string log = run(std::string("qpdf --compress-streams=y --object-streams=disable ") + extra_options + " " +
                              input + " " + output + " 2>&1",
                          &status);
    // qpdf also exits with a nonzero code on mere warnings, so the built file must parse without
    // complaint.
    ASSERT_EQ(status, 0) << log;
    std::ifstream in(output, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    test_object_source source(whole.str());
    pdf_indirect_objects holder(&source);
    int compared = 0;
    // qpdf renumbers objects, so all numbers are tried; entry 0 is the head of the free list.
    for (int32_t n = 1; n < source.get_xref_entry_count(); ++n) {
      pdf_object* object = holder.get_indirect_object(uint32_t(n));
      if (!pdf_as_stream(object)) continue;
      std::string expected = run("qpdf --show-object=" + std::to_string(n) + " --filtered-stream-data " + output +
                                     " 2>/dev/null",
                                 &status);
      if (status != 0) continue;  // qpdf cannot filter it either
      pdf_stream_acc acc;
      acc.load_all_data(object);
      std::string got(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
      EXPECT_EQ(got.size(), expected.size()) << "object " << n << " " << extra_options;
      EXPECT_TRUE(got == expected) << "object " << n << " " << extra_options;
      ++compared;
    }
    // The extra one is the page's content stream. The count keeps the skips above from turning a
    // lost stream into a pass.
    EXPECT_EQ(compared, int(streams.size()) + 1) << extra_options;
    std::remove(output.c_str());
  }
  // rmdir removes only an empty directory, so both files have to go first.
  std::remove(input.c_str());
  rmdir(dir.c_str());
}

}  // namespace
