// Added updates as a peer tool's user writes them over a signed file: the
// changed objects' texts (read with qpdf and edited as text), appended with
// their own cross-reference table, for the signature tests in and out of
// process.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "reader/framework/security/tests/security_test_support.h"

namespace sg_test {

// The object's text as qpdf prints it (a dictionary on one line).
inline std::string ObjectText(const QString& path, int number) {
  QByteArray out;
  if (!sec_test::run("qpdf", {QString("--show-object=%1").arg(number), path}, QString(), &out)) return std::string();
  return out.trimmed().toStdString();
}

inline bool IsDelimiter(char c) { return std::strchr(" \t\r\n/[]<>()%", c) != nullptr; }

// Where the value of the dictionary's own entry `key` starts and ends in
// `text` (nested dictionaries are not searched); false when it has none.
inline bool FindEntry(const std::string& text, const std::string& key, size_t& from, size_t& to) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "<<") == 0) { ++depth; ++i; continue; }
    if (text.compare(i, 2, ">>") == 0) { --depth; ++i; continue; }
    if (text[i] == '(') {  // strings may hold anything
      int nest = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '\\') { ++i; continue; }
        if (text[i] == '(') ++nest;
        if (text[i] == ')' && --nest == 0) break;
      }
      continue;
    }
    if (depth != 1 || text[i] != '/' || text.compare(i + 1, key.size(), key) != 0) continue;
    const size_t end = i + 1 + key.size();
    if (end < text.size() && !IsDelimiter(text[end])) continue;
    size_t at = end;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t stop = at;
    if (text.compare(at, 2, "<<") == 0) {
      int nest = 0;
      for (; stop < text.size(); ++stop) {
        if (text.compare(stop, 2, "<<") == 0) { ++nest; ++stop; }
        else if (text.compare(stop, 2, ">>") == 0 && --nest == 0) { stop += 2; break; }
      }
    } else if (text[at] == '[') {
      stop = text.find(']', at) + 1;
    } else {
      // A number, a name or a reference "N G R".
      stop = at + 1;
      while (stop < text.size() && !IsDelimiter(text[stop])) ++stop;
      static const QRegularExpression reference("^\\s+\\d+\\s+R\\b");
      const QRegularExpressionMatch m = reference.match(QString::fromStdString(text.substr(stop)));
      if (m.hasMatch()) stop += static_cast<size_t>(m.capturedLength());
    }
    from = at;
    to = stop;
    return true;
  }
  return false;
}

// The dictionary text with `key` set to `value` (added when absent).
inline std::string WithEntry(std::string text, const std::string& key, const std::string& value) {
  size_t from = 0, to = 0;
  if (FindEntry(text, key, from, to)) return text.replace(from, to - from, value);
  return text.insert(text.find("<<") + 2, " /" + key + " " + value);
}

inline std::vector<double> Numbers(const std::string& array) {
  std::vector<double> out;
  QString inner = QString::fromStdString(array);
  inner.remove('[').remove(']');
  for (const QString& item : inner.split(' ', Qt::SkipEmptyParts)) out.push_back(item.toDouble());
  return out;
}

// The catalog reference and "Size" of the file's last trailer, as qpdf reads them.
inline bool TrailerOf(const QString& path, QString& root, int& size) {
  QByteArray trailer;
  if (!sec_test::run("qpdf", {"--show-object=trailer", path}, QString(), &trailer)) return false;
  static const QRegularExpression rootAt("/Root (\\d+ \\d+ R)"), sizeAt("/Size (\\d+)");
  root = rootAt.match(QString::fromUtf8(trailer)).captured(1);
  size = sizeAt.match(QString::fromUtf8(trailer)).captured(1).toInt();
  return !root.isEmpty() && size > 0;
}

// The document information reference of the file's last trailer, as qpdf
// reads it; empty when it has none.
inline QString InfoOf(const QString& path) {
  QByteArray trailer;
  if (!sec_test::run("qpdf", {"--show-object=trailer", path}, QString(), &trailer)) return QString();
  static const QRegularExpression infoAt("/Info (\\d+ \\d+ R)");
  return infoAt.match(QString::fromUtf8(trailer)).captured(1);
}

// Appends the objects (number -> text) to the file as an added update with
// its own cross-reference table and a trailer that points back at the
// file's last one and keeps its document information, as an editor that
// saves incrementally does.
inline bool AppendUpdate(const QString& path, const std::map<int, std::string>& objects) {
  QString root;
  int size = 0;
  if (!TrailerOf(path, root, size)) return false;
  const QString info = InfoOf(path);
  QByteArray file = sec_test::read_file(path);
  const int startxref = file.lastIndexOf("startxref");
  if (root.isEmpty() || size <= 0 || startxref < 0) return false;
  const long prev = std::strtol(file.constData() + startxref + 9, nullptr, 10);
  std::string out = file.toStdString();
  if (out.back() != '\n') out += '\n';
  std::map<int, long> offsets;
  for (const auto& [number, text] : objects) {
    offsets[number] = static_cast<long>(out.size());
    out += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
    size = std::max(size, number + 1);
  }
  const long xref = static_cast<long>(out.size());
  out += "xref\n0 1\n0000000000 65535 f\r\n";
  char line[32];
  for (const auto& [number, offset] : offsets) {
    std::snprintf(line, sizeof line, "%010ld 00000 n\r\n", offset);
    out += std::to_string(number) + " 1\n" + line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + root.toStdString() +
         (info.isEmpty() ? std::string() : " /Info " + info.toStdString()) + " /Prev " + std::to_string(prev) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return sec_test::write_file(path, QByteArray::fromStdString(out));
}

}  // namespace sg_test
