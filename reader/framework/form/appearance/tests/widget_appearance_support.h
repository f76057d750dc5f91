// Reading back the appearance streams the builders wrote.
#pragma once

#include <QBuffer>
#include <QImage>
#include <string>

#include "engine/form/pdf_formcontrol.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/form/tests/widget_test_support.h"

// A missing stream and an empty one both give an empty string. The explicit size keeps NUL bytes
// in the data.
inline std::string StreamText(const pdf_object_stream* stream) {
  if (!stream) return std::string();
  pdf_stream_acc data;
  data.load_all_data(stream);
  return data.get_data() ? std::string(reinterpret_cast<const char*>(data.get_data()), data.get_size()) : std::string();
}

inline pdf_object_dictionary* AppearanceDict(CRF_Widget* widget) {
  return pdf_object::get_dict(pdf_object_dictionary::get_element_value(widget->GetAnnotDict(), "AP"));
}

// "AP" key, or key and state.
inline pdf_object_stream* AppearanceStream(CRF_Widget* widget, const char* key, const char* state = nullptr) {
  pdf_object* entry = pdf_object_dictionary::get_element_value(AppearanceDict(widget), key);
  // Widgets with several states, such as check boxes, keep a dictionary of streams under the key,
  // one for each state name.
  if (state) entry = pdf_object_dictionary::get_element_value(pdf_object::get_dict(entry), state);
  return pdf_as_stream(entry);
}

inline std::string Appearance(CRF_Widget* widget, const char* key = "N", const char* state = nullptr) {
  return StreamText(AppearanceStream(widget, key, state));
}

inline std::string Bytes(const vl_bytestring& bytes) { return std::string(bytes.c_str(), bytes.get_length()); }

// A dotsPerMetre of zero or less asks for an image that states no resolution.
inline std::string PngBytes(int width, int height, int dotsPerMetre, QRgb color = qRgb(200, 30, 30)) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  if (dotsPerMetre > 0) {
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  std::string png(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (dotsPerMetre <= 0) {
    // Drops the "pHYs" chunk: the file then states no resolution.
    const size_t at = png.find("pHYs");
    // A PNG chunk is a 4 byte length, a 4 byte type, the data and a 4 byte checksum. The match is
    // at the type, so erasing starts 4 bytes earlier and takes 21 bytes. Each checksum covers its
    // own chunk only, so the others stay valid.
    if (at != std::string::npos) png.erase(at - 4, 4 + 4 + 9 + 4);
  }
  return png;
}

// A stream object body with binary data.
inline std::string StreamObject(const std::string& dict, const std::string& data) {
  // /Length counts the data alone, without the line feed before endstream.
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}
