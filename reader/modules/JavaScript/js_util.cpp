#include "reader/modules/JavaScript/js_util.h"

#include <QString>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <locale.h>
#include <string>

#include "reader/modules/JavaScript/js_date.h"
#include "reader/modules/JavaScript/js_date_text.h"
#include "reader/modules/JavaScript/js_runtime.h"

namespace {

const CJS_MethodRow kUtilMethods[] = {
    CJS_METHOD(CJS_Util, printd), CJS_METHOD(CJS_Util, printf),     CJS_METHOD(CJS_Util, printx),
    CJS_METHOD(CJS_Util, scand),  CJS_METHOD(CJS_Util, byteToChar),
};

// Pieces asking for more than this width or precision are copied as they
// stand: a document script must not be able to ask for a huge text.
constexpr int64_t kMaxPieceSize = 1024;

// The "C" locale for numbers and names, whatever the process's locale (the
// application sets the user's).
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

class CLocaleScope {
 public:
  CLocaleScope() : previous_(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(nullptr)) {}
  ~CLocaleScope() {
    if (previous_) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

template <typename T>
std::string Formatted(const std::string& spec, T value) {
  CLocaleScope scope;
  const int size = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), spec.c_str(), value);
  out.resize(static_cast<size_t>(size));
  return out;
}

vl_widestring Wide(const std::u16string& text) {
  return vl_widestring::construct(text.data(), static_cast<int32_t>(text.size()));
}

void AppendAscii(std::u16string& out, const std::string& text) {
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// Width padding of a text conversion (blanks, counted in code units).
void AppendPadded(std::u16string& out, std::u16string_view text, const CJS_Util::Piece& piece) {
  const int64_t pad = std::max<int64_t>(piece.width - static_cast<int64_t>(text.size()), 0);
  if (!piece.leftAlign) out.append(static_cast<size_t>(pad), u' ');
  out.append(text);
  if (piece.leftAlign) out.append(static_cast<size_t>(pad), u' ');
}

int32_t Int32Arg(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  v8::TryCatch tryCatch(runtime->GetIsolate());
  return value->Int32Value(runtime->GetContext()).FromMaybe(0);
}

double NumberArg(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  v8::TryCatch tryCatch(runtime->GetIsolate());
  return value->NumberValue(runtime->GetContext()).FromMaybe(0);
}

vl_widestring TextArg(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  v8::TryCatch tryCatch(runtime->GetIsolate());
  return runtime->ToWideString(value);
}

// Replaces every key; after a replacement the search for the same key goes
// on from the replacement's first character.
void ReplaceKey(std::u16string& text, std::u16string_view key, std::u16string_view replacement) {
  size_t from = 0;
  for (size_t at; (at = text.find(key, from)) != std::u16string::npos; from = at)
    text.replace(at, key.size(), replacement);
}

}  // namespace

void CJS_Util::DefineClass(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.methods = kUtilMethods;
  tables.methodCount = std::size(kUtilMethods);
  CJS_DefineNativeClass<CJS_Util>(runtime, VLJS_STATIC, tables);
}

CJS_Util::Piece CJS_Util::ParseConversion(const std::u16string_view& text) {
  enum class State { kStart, kFlags, kWidth, kPrecision, kConversion, kAfter };
  Piece piece;
  State state = State::kStart;
  Conversion kind = Conversion::kLiteral;
  int precisionDigits = 0;
  const auto accumulate = [](int64_t& field, char16_t digit) {
    field = std::min<int64_t>(std::max<int64_t>(field, 0) * 10 + (digit - u'0'), kMaxPieceSize + 1);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (state) {
      case State::kStart:
        if (c == u'%') state = State::kFlags;
        break;
      case State::kFlags:
        if (c == u' ' || c == u'#' || c == u'+' || c == u'-') {
          if (c == u'-') piece.leftAlign = true;
          break;
        }
        state = State::kWidth;
        [[fallthrough]];
      case State::kWidth:
        if (c == u'*') return {};
        if (c >= u'0' && c <= u'9') {
          accumulate(piece.width, c);
          break;
        }
        if (c == u'.') {
          state = State::kPrecision;
          piece.precision = 0;
          break;
        }
        state = State::kConversion;
        [[fallthrough]];
      case State::kPrecision:
        if (state == State::kPrecision) {
          if (c == u'*') return {};
          if (c >= u'0' && c <= u'9') {
            accumulate(piece.precision, c);
            ++precisionDigits;
            break;
          }
          state = State::kConversion;
        }
        [[fallthrough]];
      case State::kConversion:
        if (std::u16string_view(u"cCdiouxX").find(c) != std::u16string_view::npos)
          kind = Conversion::kInteger;
        else if (std::u16string_view(u"eEfgG").find(c) != std::u16string_view::npos)
          kind = Conversion::kReal;
        else if (c == u's' || c == u'S')
          kind = Conversion::kString;
        else
          return {};
        piece.end = i + 1;
        state = State::kAfter;
        break;
      case State::kAfter:
        if (c == u'%') return {};
        break;
    }
  }
  if (state != State::kAfter) return {};
  if (kind == Conversion::kInteger && precisionDigits >= 3) return {};
  piece.kind = kind;
  return piece;
}

CJS_CallResult CJS_Util::printf(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  const vl_widestring formatText = TextArg(runtime, args[0]);
  const std::u16string_view format = formatText.view().to_std();
  std::u16string out;
  size_t next = format.find(u'%');
  out.append(format.substr(0, next));
  for (size_t k = 1; next != std::u16string_view::npos; ++k) {
    const size_t end = format.find(u'%', next + 1);
    const std::u16string_view text = format.substr(next, end == std::u16string_view::npos ? end : end - next);
    next = end;
    const Piece piece = k < args.size() ? ParseConversion(text) : Piece{};
    if (piece.kind == Conversion::kLiteral || piece.width > kMaxPieceSize || piece.precision > kMaxPieceSize) {
      out.append(text);
      continue;
    }
    std::string spec;
    for (size_t i = 0; i < piece.end; ++i) spec.push_back(static_cast<char>(text[i]));
    const char letter = spec.back();
    const v8::Local<v8::Value> value = args[k];
    switch (piece.kind) {
      case Conversion::kInteger:
        if (letter == 'c' || letter == 'C') {
          // One UTF-16 unit of the code (a wide character of the form).
          const auto unit = static_cast<char16_t>(static_cast<uint32_t>(Int32Arg(runtime, value)) & 0xFFFFu);
          AppendPadded(out, unit ? std::u16string_view(&unit, 1) : std::u16string_view(), piece);
        } else if (letter == 'd' || letter == 'i') {
          AppendAscii(out, Formatted(spec, Int32Arg(runtime, value)));
        } else {
          AppendAscii(out, Formatted(spec, static_cast<unsigned>(Int32Arg(runtime, value))));
        }
        break;
      case Conversion::kReal:
        AppendAscii(out, Formatted(spec, NumberArg(runtime, value)));
        break;
      case Conversion::kString: {
        const vl_widestring argument = TextArg(runtime, value);
        std::u16string_view whole = argument.view().to_std();
        if (piece.precision >= 0 && static_cast<size_t>(piece.precision) < whole.size()) {
          size_t keep = static_cast<size_t>(piece.precision);
          // Never cut a surrogate pair in two.
          if (keep > 0 && whole[keep - 1] >= 0xD800 && whole[keep - 1] <= 0xDBFF) --keep;
          whole = whole.substr(0, keep);
        }
        AppendPadded(out, whole, piece);
        break;
      }
      case Conversion::kLiteral:
        break;
    }
    out.append(text.substr(piece.end));
  }
  return CJS_CallResult::Ok(runtime->NewString(Wide(out)));
}

CJS_CallResult CJS_Util::printd(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CJS_CallResult::Fail(2);
  if (!args[1]->IsDate()) return CJS_CallResult::Fail(12);
  const double time = args[1].As<v8::Date>()->ValueOf();
  if (std::isnan(time)) return CJS_CallResult::Fail(13);
  const double local = JSDate_LocalTime(time);
  const int32_t year = JSDate_YearFromTime(local);
  const int32_t month = JSDate_MonthFromTime(local);
  const int32_t day = JSDate_DateFromTime(local);
  const int32_t hour = JSDate_HourFromTime(local);
  const int32_t minute = JSDate_MinFromTime(local);
  const int32_t second = JSDate_SecFromTime(local);

  if (args[0]->IsNumber()) {
    static const char* const forms[] = {"D:%04d%02d%02d%02d%02d%02d", "%04d.%02d.%02d %02d:%02d:%02d",
                                        "%04d/%02d/%02d %02d:%02d:%02d"};
    const int32_t form = Int32Arg(runtime, args[0]);
    if (form < 0 || form > 2) return CJS_CallResult::Fail(17);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, forms[form], year, month + 1, day, hour, minute, second);
    return CJS_CallResult::Ok(runtime->NewString(vl_widestring::from_ascii(buffer)));
  }
  if (!args[0]->IsString()) return CJS_CallResult::Fail(16);
  if (args.size() > 2 && args[2]->BooleanValue(runtime->GetIsolate())) return CJS_CallResult::Fail(9);

  const vl_widestring formatText = TextArg(runtime, args[0]);
  std::u16string format;
  for (char16_t c : formatText.view().to_std())
    if (c != u'%') format.push_back(c);
  static const std::u16string_view keys[][2] = {
      {u"mmmm", u"%B"}, {u"mmm", u"%b"}, {u"mm", u"%m"}, {u"dddd", u"%A"}, {u"ddd", u"%a"},
      {u"dd", u"%d"},   {u"yyyy", u"%Y"}, {u"yy", u"%y"}, {u"HH", u"%H"},  {u"hh", u"%I"},
      {u"MM", u"%M"},   {u"ss", u"%S"},  {u"TT", u"%p"}, {u"tt", u"%p"},  {u"h", u"%-I"},
  };
  for (const auto& key : keys) ReplaceKey(format, key[0], key[1]);
  if (year < 0) return CJS_CallResult::Fail(17);
  std::u16string filled;
  for (size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    const bool afterPercent = i > 0 && format[i - 1] == u'%';
    int32_t number = -1;
    if (!afterPercent) {
      if (c == u'm') number = month + 1;
      else if (c == u'd') number = day;
      else if (c == u'H') number = hour;
      else if (c == u'M') number = minute;
      else if (c == u's') number = second;
    }
    if (number < 0) filled.push_back(c);
    else AppendAscii(filled, std::to_string(number));
  }
  if (year > 9999 || month < 0 || month > 11 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return CJS_CallResult::Ok(runtime->NewString(vl_widestring()));
  struct tm record {};
  record.tm_sec = second;
  record.tm_min = minute;
  record.tm_hour = hour;
  record.tm_mday = day;
  record.tm_mon = month;
  record.tm_year = year - 1900;
  double weekday = std::fmod(std::floor(local / kJSDate_MsPerDay) + 4, 7);  // 1970-01-01 was a Thursday
  if (weekday < 0) weekday += 7;
  record.tm_wday = static_cast<int>(weekday);
  record.tm_yday = 0;
  record.tm_isdst = 0;
  const QByteArray pattern = QString::fromUtf16(filled.data(), static_cast<int>(filled.size())).toUtf8();
  // 64 UTF-16 units need at most 192 bytes; a text that does not fit is
  // too long either way.
  char buffer[256];
  const size_t size = CLocale() ? strftime_l(buffer, sizeof buffer, pattern.constData(), &record, CLocale()) : 0;
  const QString text = QString::fromUtf8(buffer, static_cast<int>(size));
  if (text.size() >= 64) return CJS_CallResult::Ok(runtime->NewString(vl_widestring()));
  return CJS_CallResult::Ok(runtime->NewString(CJS_ToWide(text)));
}

vl_widestring CJS_Util::FormatMask(const vl_widestring& maskText, const vl_widestring& sourceText) {
  enum class Case { kNone, kUpper, kLower };
  const std::u16string_view mask = maskText.view().to_std();
  const std::u16string_view source = sourceText.view().to_std();
  const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  const auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  Case mode = Case::kNone;
  const auto cased = [&mode](char16_t c) -> char16_t {
    if (mode == Case::kUpper && c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
    if (mode == Case::kLower && c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    return c;
  };
  std::u16string out;
  size_t j = 0;
  const auto take = [&](auto accepts) {
    while (j < source.size() && !accepts(source[j])) ++j;
    if (j < source.size()) out.push_back(cased(source[j++]));
  };
  for (size_t i = 0; i < mask.size(); ++i) {
    const char16_t m = mask[i];
    switch (m) {
      case u'?':
        take([](char16_t) { return true; });
        break;
      case u'X':
        take([&](char16_t c) { return isDigit(c) || isLetter(c); });
        break;
      case u'A':
        take(isLetter);
        break;
      case u'9':
        take(isDigit);
        break;
      case u'*':
        while (j < source.size()) out.push_back(cased(source[j++]));
        break;
      case u'\\':
        if (i + 1 < mask.size()) out.push_back(mask[++i]);
        break;
      case u'>':
        mode = Case::kUpper;
        break;
      case u'<':
        mode = Case::kLower;
        break;
      case u'=':
        mode = Case::kNone;
        break;
      default:
        out.push_back(m);
        break;
    }
  }
  return Wide(out);
}

CJS_CallResult CJS_Util::printx(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CJS_CallResult::Fail(2);
  return CJS_CallResult::Ok(runtime->NewString(FormatMask(TextArg(runtime, args[0]), TextArg(runtime, args[1]))));
}

CJS_CallResult CJS_Util::scand(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() < 2) return CJS_CallResult::Fail(2);
  const vl_widestring format = TextArg(runtime, args[0]);
  const vl_widestring text = TextArg(runtime, args[1]);
  double local = JSDate_Now();
  if (!text.is_empty()) local = CJS_DateFromText(runtime, text, format);
  if (std::isnan(local)) return CJS_CallResult::Ok(v8::Undefined(runtime->GetIsolate()));
  // The Date holds the instant whose local reading this is, so that printd
  // gives the same reading back.
  v8::Local<v8::Value> date;
  if (!v8::Date::New(runtime->GetContext(), JSDate_UniversalTime(local)).ToLocal(&date))
    return CJS_CallResult::Ok(v8::Undefined(runtime->GetIsolate()));
  return CJS_CallResult::Ok(date);
}

CJS_CallResult CJS_Util::byteToChar(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  const int32_t code = Int32Arg(runtime, args[0]);
  if (code < 0 || code > 255) return CJS_CallResult::Fail(17);
  const char16_t unit = static_cast<char16_t>(code);
  return CJS_CallResult::Ok(runtime->NewString(vl_widestring::construct(&unit, 1)));
}
