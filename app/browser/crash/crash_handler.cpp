/*
 * On a fatal signal or an uncaught C++ exception, writes one text report to a path fixed
 * beforehand and then ends the process with the signal. Install runs first, while allocation and
 * ordinary library calls are still allowed, and stores its facts in global buffers; the handlers
 * later use those together with /proc and the interrupted context. OnSignal and OnTerminate each
 * fill a Fault, hand it to WriteReport, whose sections all go through the one global LogWriter,
 * and finish in EndWithSignal. The shared g_state lets a single report begin; a fault during it
 * closes the log with a note.
 */
#include "app/browser/crash/crash_handler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// ---- facts fixed at install time -------------------------------------------

constexpr size_t kPathMax = 4096;
// Install fills these buffers in static storage because a handler may run while the heap is
// damaged or its lock is held, where std::string could hang or fault again.
char g_dataFolder[kPathMax];
char g_logPath[kPathMax];
char g_programPath[kPathMax];
char g_programName[256];
char g_userName[256];
char g_osName[256];
char g_kernelVersion[64];
// Seconds added to UTC when a time is written: 3600 for one hour east. It stays 0 when Install
// cannot get the local time.
long g_utcOffsetSeconds = 0;
long g_processorCount = 0;
void (*g_writeHook)() = nullptr;

// SIGABRT is in the list so that a plain abort() gets a report too; an uncaught exception reaches
// OnTerminate before any abort.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// 65536 bytes for the handler's own frames. The report functions keep several 4096-byte path and
// line buffers on the stack at once, so a much smaller area would overflow.
alignas(16) char g_altStack[1 << 16];

// 0: no crash yet; 1: a report is being written; 2: written.
std::atomic<int> g_state{0};
// Set right after g_state becomes 1, so that a different second fault still ends the process with
// the first signal. 0 means none is recorded yet.
std::atomic<int> g_firstSignal{0};

// Copies at most capacity - 1 bytes and ends with a null, so capacity must be at least 1: "abcdef"
// into 4 bytes gives "abc". A null text gives an empty string. A cut can split a UTF-8 character,
// which LogWriter::Utf8 then shows as U+FFFD.
void CopyText(char* target, size_t capacity, const char* text) {
  size_t n = 0;
  for (; text && text[n] && n + 1 < capacity; ++n) target[n] = text[n];
  target[n] = '\0';
}

// ---- UTF-16LE writer (no allocation, no locale, no stdio) ---------------------

class LogWriter {
 public:
  void Open(int descriptor) {
    fd = descriptor;
    pending = 0;
  }
  // Flushes before closing, since up to 7168 units may still be waiting in the buffer. Setting fd
  // to -1 makes IsOpen false, which FinishCutReport relies on.
  void Close() {
    Flush();
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool IsOpen() const { return fd >= 0; }

  // Repeats write until all pending bytes are out, as one call may take only part of them, and
  // starts again after an interrupted call. On any other failure the rest is dropped: pending
  // returns to 0 in each case, so Unit has room again and the report goes on.
  void Flush() {
    size_t done = 0;
    const char* bytes = reinterpret_cast<const char*>(buffer);
    const size_t total = pending * sizeof(char16_t);
    while (fd >= 0 && done < total) {
      const ssize_t n = ::write(fd, bytes + done, total - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    pending = 0;
  }
  // The path all text takes into the buffer. The flush test comes before the store, so the index
  // stays below kCapacity. 'A' (0x0041) is stored as the bytes 41 00.
  void Unit(char16_t unit) {
    // Little-endian on disk whatever the machine.
    const auto value = static_cast<uint16_t>(unit);
    char16_t stored;
    const unsigned char le[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    std::memcpy(&stored, le, 2);
    if (pending >= kCapacity - kReserve) Flush();
    buffer[pending++] = stored;
  }
  void Ascii(const char* text) {
    // The step through unsigned char stops sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9 instead of 0x00E9.
    for (; *text; ++text) Unit(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  }
  // UTF-8 to UTF-16; a broken sequence gives U+FFFD.
  void Utf8(const char* text) {
    // The lead byte gives the top bits and the number of continuation bytes, each of which adds
    // six bits. E2 82 AC: 0x2, then 0x82, then 0x20AC.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
      uint32_t cp = 0xFFFD;
      int extra = 0;
      if (*s < 0x80) {
        cp = *s;
      } else if ((*s & 0xE0) == 0xC0) {
        cp = *s & 0x1F;
        extra = 1;
      } else if ((*s & 0xF0) == 0xE0) {
        cp = *s & 0x0F;
        extra = 2;
      } else if ((*s & 0xF8) == 0xF0) {
        cp = *s & 0x07;
        extra = 3;
      } else {
        // A stray continuation byte or an impossible lead byte: skip just this one, so the loop
        // always advances.
        ++s;
        Unit(0xFFFD);
        continue;
      }
      ++s;
      bool ok = true;
      for (int i = 0; i < extra; ++i) {
        // The byte that breaks the sequence is not consumed but decoded as the next character: C3
        // 41 gives U+FFFD and then 'A'. The final null fails this test as well, so a sequence cut
        // at the end does not read past it.
        if ((*s & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (*s++ & 0x3F);
      }
      if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      // Above U+FFFF a surrogate pair is needed. U+1F600 minus 0x10000 is 0xF600: the upper ten
      // bits 0x3D give D83D, the lower ten 0x200 give DE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        Unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
        Unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        Unit(static_cast<char16_t>(cp));
      }
    }
  }
  // Lower-case digits, padded with zeros to width; a longer value is written in full, not cut.
  // Hex(0x33, 4) gives "0033". The do loop makes 0 give at least one digit.
  void Hex(uint64_t value, int width) {
    char digits[17];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value && n < 16);
    for (int i = n; i < width; ++i) Unit(u'0');
    while (n) Unit(static_cast<char16_t>(digits[--n]));
  }
  // Decimal, padded with spaces to width (on the right when left-aligned).
  void Dec(int64_t value, int width = 0, bool left = false, char pad = ' ') {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value
    // does not fit in int64_t.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    if (negative) digits[n++] = '-';
    const int length = n;
    if (!left)
      for (int i = length; i < width; ++i) Unit(static_cast<char16_t>(pad));
    while (n) Unit(static_cast<char16_t>(digits[--n]));
    if (left)
      for (int i = length; i < width; ++i) Unit(u' ');
  }

 private:
  static constexpr size_t kCapacity = 8192;
  static constexpr size_t kReserve = 1024;  // written out once 7168 are pending
  int fd = -1;
  size_t pending = 0;
  char16_t buffer[kCapacity];
};

// Global for two reasons: its 16 KiB buffer would take a quarter of the alternate stack, and a
// second fault must find the half-written log here to finish it.
LogWriter g_log;

// ---- small async-signal-safe helpers --------------------------------------------

// Reads a file line by line into a fixed buffer; lines longer than it are cut.
class LineReader {
 public:
  // A file that cannot be opened leaves fd at -1, and the first Next then returns false, so
  // callers need no check of their own.
  explicit LineReader(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~LineReader() {
    if (fd >= 0) ::close(fd);
  }
  // Returns the next line without its newline, as a pointer into data that holds only until the
  // next call, since the buffer is then moved and refilled. A last line without a newline is still
  // returned.
  bool Next(char*& line) {
    for (;;) {
      for (size_t i = start; i < end; ++i) {
        if (data[i] == '\n') {
          data[i] = '\0';
          line = data + start;
          start = i + 1;
          return true;
        }
      }
      if (fd < 0) return false;
      // Moves the unfinished line to the front, so that the whole rest of the buffer is free for
      // the next read.
      if (start > 0) {
        std::memmove(data, data + start, end - start);
        end -= start;
        start = 0;
      }
      // One byte stays reserved for the null, so an overlong line keeps its first 4095 bytes. Skip
      // drops the rest, otherwise the tail would come back as a line of its own.
      if (end == sizeof data - 1) {  // an overlong line: keep its start
        data[end] = '\0';
        line = data;
        start = end = 0;
        Skip();
        return true;
      }
      const ssize_t n = ::read(fd, data + end, sizeof data - 1 - end);
      if (n <= 0) {
        ::close(fd);
        fd = -1;
        if (end == start) return false;
        data[end] = '\0';
        line = data + start;
        // Marks the tail as used up; with fd at -1 the following call returns false.
        start = end;
        return true;
      }
      end += static_cast<size_t>(n);
    }
  }

 private:
  void Skip() {
    // Reads single bytes to stop exactly behind the newline; a larger read would swallow the start
    // of the next line.
    char c;
    while (fd >= 0 && ::read(fd, &c, 1) == 1 && c != '\n') {
    }
  }
  int fd;
  size_t start = 0, end = 0;
  char data[4096];
};

// Stops at the first character that is not a digit or a to f, and leaves s there for the caller to
// check. /proc/self/maps writes its hex numbers in lower case.
uint64_t ParseHex(const char*& s) {
  uint64_t value = 0;
  for (;; ++s) {
    const char c = *s;
    if (c >= '0' && c <= '9')
      value = value * 16 + static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value = value * 16 + static_cast<uint64_t>(c - 'a' + 10);
    else
      return value;
  }
}

// One line of /proc/self/maps. The address range is half open: start belongs to it, end does not.
struct Mapping {
  uint64_t start = 0, end = 0, offset = 0;
  bool readable = false, executable = false;
  const char* path = "";  // points into the reader's line
};

// Splits a line such as "7f10a000-7f10c000 r-xp 00001000 08:01 42 /lib/x.so" in place: start
// 0x7f10a000, end 0x7f10c000, offset 0x1000, readable and executable. An anonymous mapping has no
// path and gets an empty one.
bool ParseMapping(char* line, Mapping& m) {
  const char* s = line;
  m.start = ParseHex(s);
  if (*s++ != '-') return false;
  m.end = ParseHex(s);
  if (*s++ != ' ') return false;
  m.readable = s[0] == 'r';
  m.executable = s[2] == 'x';
  // Passes the four permission characters and the blank behind them.
  s += 5;
  m.offset = ParseHex(s);
  // device, inode, then the path after blanks
  for (int field = 0; field < 2; ++field) {
    while (*s == ' ') ++s;
    while (*s && *s != ' ') ++s;
  }
  while (*s == ' ') ++s;
  m.path = s;
  return true;
}

// The mapping holding an address (its path copied).
bool FindMapping(uint64_t address, Mapping& found, char* path, size_t capacity) {
  LineReader maps("/proc/self/maps");
  char* line;
  Mapping m;
  while (maps.Next(line)) {
    if (!ParseMapping(line, m)) continue;
    if (address >= m.start && address < m.end) {
      found = m;
      // The path must move to the caller's buffer, because m.path points into the reader, which is
      // gone when this function returns.
      CopyText(path, capacity, m.path);
      found.path = path;
      return true;
    }
  }
  return false;
}

// Copies from the process's own memory through the kernel, so an unmapped or unreadable address
// makes the call fail instead of raising another signal as a plain pointer read would. A partial
// copy also counts as failure.
bool ReadMemory(uint64_t address, void* target, size_t size) {
  iovec local{target, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') base = p + 1;
  return base;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, and every
  // 400-year era has 146097 days.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // The year of the era, with the leap days taken out. For days = 0: doe is 135080, yoe 369, doy
  // 306, mp 10, which gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, hence the added 1.
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// "%d/%d/%d %02d:%02d:%02d", month/day/year, in the offset fixed at install.
void WriteLocalTime(int64_t utcSeconds) {
  const int64_t local = utcSeconds + g_utcOffsetSeconds;
  int64_t days = local / 86400, rest = local % 86400;
  // Division rounds towards zero, so a time before 1970 leaves a negative rest. -1 becomes rest
  // 86399 on day -1, that is 12/31/1969 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year;
  int month, day;
  CivilFromDays(days, year, month, day);
  g_log.Dec(month);
  g_log.Ascii("/");
  g_log.Dec(day);
  g_log.Ascii("/");
  g_log.Dec(year);
  g_log.Ascii(" ");
  g_log.Dec(rest / 3600, 2, false, '0');
  g_log.Ascii(":");
  g_log.Dec(rest / 60 % 60, 2, false, '0');
  g_log.Ascii(":");
  g_log.Dec(rest % 60, 2, false, '0');
}

// A started MiB counts as a whole one: 1048576 bytes give 1, 1048577 give 2, and 0 stays 0.
int64_t MebibytesRoundedUp(uint64_t bytes) { return static_cast<int64_t>((bytes + 1048575) / 1048576); }

// A "Name:   value kB" line of /proc/meminfo or /proc/self/status, in bytes.
bool KilobyteField(const char* line, const char* name, uint64_t& bytes) {
  const size_t n = std::strlen(name);
  if (std::strncmp(line, name, n) != 0) return false;
  const char* s = line + n;
  while (*s == ' ' || *s == '\t') ++s;
  uint64_t value = 0;
  while (*s >= '0' && *s <= '9') value = value * 10 + static_cast<uint64_t>(*s++ - '0');
  bytes = value * 1024;
  return true;
}

// ---- descriptions --------------------------------------------------------------

const char* Describe(int signal, int code) {
  switch (signal) {
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "an Integer Divide by Zero";
        case FPE_INTOVF: return "an Integer Overflow";
        case FPE_FLTDIV: return "a Float Divide by Zero";
        case FPE_FLTOVF: return "a Float Overflow";
        case FPE_FLTUND: return "a Float Underflow";
        case FPE_FLTRES: return "a Float Inexact Result";
        case FPE_FLTINV: return "a Float Invalid Operation";
        default: return "an Unknown exception type";
      }
    case SIGSEGV: return "an Access Violation";
    case SIGBUS:
      switch (code) {
        case BUS_ADRALN: return "a Datatype Misalignment";
        case BUS_ADRERR: return "an In Page Error";
        default: return "an Unknown exception type";
      }
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? "a Privileged Instruction" : "an Illegal Instruction";
    case SIGTRAP: return "a Breakpoint";
    case SIGABRT: return "an Abnormal Program Termination";
    default: return "an Unknown exception type";
  }
}

// Signal 0, as OnTerminate leaves it in the Fault, falls to the default and names the terminate
// handler, although the process then ends with SIGABRT.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "the SIGSEGV handler";
    case SIGBUS: return "the SIGBUS handler";
    case SIGFPE: return "the SIGFPE handler";
    case SIGILL: return "the SIGILL handler";
    case SIGTRAP: return "the SIGTRAP handler";
    case SIGABRT: return "the SIGABRT handler";
    default: return "the terminate handler";
  }
}

// ---- the report -------------------------------------------------------------------

struct Fault {
  int signal = 0;          // 0: uncaught C++ exception
  const char* description = "";
  bool hasContext = false;
  uint64_t ip = 0, sp = 0;
  bool accessViolation = false, write = false;
  uint64_t address = 0;
  const ucontext_t* context = nullptr;
};

void WriteHeader(const Fault& fault) {
  char modulePath[kPathMax];
  Mapping module;
  // Only a path starting with '/' counts as a module; code in anonymous memory or in a bracketed
  // area such as [vdso] is reported as "Unknown".
  const bool known = fault.ip && FindMapping(fault.ip, module, modulePath, sizeof modulePath) && module.path[0] == '/';
  uint64_t cs = 0;
  // CS is the lowest 16 bits of a register slot shared by four segment values. Without a context
  // it is written as 0000.
  if (fault.context) cs = static_cast<uint64_t>(fault.context->uc_mcontext.gregs[REG_CSGSFS]) & 0xFFFF;
  g_log.Utf8(g_programName);
  g_log.Ascii(" caused ");
  g_log.Ascii(fault.description);
  g_log.Ascii(" in module ");
  if (known)
    g_log.Utf8(BaseName(module.path));
  else
    g_log.Ascii("Unknown");
  g_log.Ascii(" at ");
  g_log.Hex(cs, 4);
  g_log.Ascii(":");
  g_log.Hex(fault.ip, 16);
  g_log.Ascii(".\r\nException handler called in ");
  g_log.Ascii(SignalName(fault.signal));
  g_log.Ascii(".\r\n");
}

void WriteSystem() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  g_log.Ascii("Error occurred at ");
  WriteLocalTime(now.tv_sec);
  g_log.Ascii(".\r\n");
  g_log.Utf8(g_programPath[0] ? g_programPath : "Unknown");
  g_log.Ascii(", run by ");
  g_log.Utf8(g_userName[0] ? g_userName : "Unknown");
  g_log.Ascii(".\r\nOperating system:  ");
  g_log.Utf8(g_osName);
  g_log.Ascii(" (");
  g_log.Ascii(g_kernelVersion);
  g_log.Ascii(").\r\n");
  g_log.Dec(g_processorCount);
  g_log.Ascii(" processor(s), type 8664.\r\n");

  uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0, vmSize = 0, value = 0;
  {
    LineReader meminfo("/proc/meminfo");
    char* line;
    while (meminfo.Next(line)) {
      if (KilobyteField(line, "MemTotal:", value)) total = value;
      if (KilobyteField(line, "MemAvailable:", value)) available = value;
      if (KilobyteField(line, "SwapTotal:", value)) swapTotal = value;
      if (KilobyteField(line, "SwapFree:", value)) swapFree = value;
    }
  }
  {
    LineReader status("/proc/self/status");
    char* line;
    while (status.Next(line))
      if (KilobyteField(line, "VmSize:", value)) vmSize = value;
  }
  // The user half of the 48-bit x86-64 address space.
  const uint64_t userSpace = uint64_t(1) << 47;
  // With 16000 units in total and 4000 available this gives 75. A total of 0, when /proc/meminfo
  // could not be read, must not reach the division.
  g_log.Dec(total ? static_cast<int64_t>((total - available) * 100 / total) : 0);
  g_log.Ascii("% memory in use.\r\n");
  // The user space line is always 134217728 (2^47 / 2^20). In the last entry vmSize is capped at
  // userSpace, so the unsigned subtraction cannot wrap.
  const struct {
    uint64_t bytes;
    const char* text;
  } lines[] = {{total, " MBytes physical memory.\r\n"},
               {available, " MBytes physical memory free.\r\n"},
               {swapTotal, " MBytes paging file.\r\n"},
               {swapFree, " MBytes paging file free.\r\n"},
               {userSpace, " MBytes user address space.\r\n"},
               {userSpace - (vmSize < userSpace ? vmSize : userSpace), " MBytes user address space free.\r\n"}};
  for (const auto& line : lines) {
    g_log.Dec(MebibytesRoundedUp(line.bytes));
    g_log.Ascii(line.text);
  }
}

void WriteRegisters(const ucontext_t* context) {
  const greg_t* r = context->uc_mcontext.gregs;
  const auto segments = static_cast<uint64_t>(r[REG_CSGSFS]);
  // The kernel packs four 16-bit selectors into this one slot, from the lowest: CS, GS, FS, SS.
  // The context holds no DS or ES, so those two are printed as 0 below.
  const uint64_t cs = segments & 0xFFFF, gs = (segments >> 16) & 0xFFFF, fs = (segments >> 32) & 0xFFFF,
                 ss = (segments >> 48) & 0xFFFF;
  auto reg = [&](const char* name, int index) {
    g_log.Ascii(name);
    g_log.Hex(static_cast<uint64_t>(r[index]), 16);
  };
  auto seg = [&](const char* name, uint64_t value) {
    g_log.Ascii(name);
    g_log.Hex(value, 4);
  };
  g_log.Ascii("\r\nRegisters:\r\n");
  reg("RAX=", REG_RAX), seg(" CS=", cs), reg(" RIP=", REG_RIP), g_log.Ascii(" EFLGS="),
      g_log.Hex(static_cast<uint64_t>(r[REG_EFL]) & 0xFFFFFFFF, 8), g_log.Ascii("\r\n");
  reg("RBX=", REG_RBX), seg(" SS=", ss), reg(" RSP=", REG_RSP), reg(" RBP=", REG_RBP), g_log.Ascii("\r\n");
  reg("RCX=", REG_RCX), seg(" DS=", 0), reg(" RSI=", REG_RSI), seg(" FS=", fs), g_log.Ascii("\r\n");
  reg("RDX=", REG_RDX), seg(" ES=", 0), reg(" RDI=", REG_RDI), seg(" GS=", gs), g_log.Ascii("\r\n");
  reg("R8=", REG_R8), reg(" R9=", REG_R9), reg(" R10=", REG_R10), reg(" R11=", REG_R11), g_log.Ascii("\r\n");
  reg("R12=", REG_R12), reg(" R13=", REG_R13), reg(" R14=", REG_R14), reg(" R15=", REG_R15), g_log.Ascii("\r\n");
}

void WriteCodeBytes(uint64_t ip) {
  g_log.Ascii("\r\nBytes at CS:EIP:\r\n");
  if (!ip) return;
  for (uint64_t i = 0; i < 16; ++i) {
    unsigned char byte;
    if (ReadMemory(ip + i, &byte, 1)) {
      g_log.Hex(byte, 2);
      g_log.Ascii(" ");
    } else {
      g_log.Ascii("?? ");
    }
  }
}

// Dumps 32-bit words from sp up to the end of the mapping that holds it, four to a line. sp is the
// interrupted code's stack pointer, not the handler's.
void WriteStack(uint64_t sp) {
  if (!sp) return;
  g_log.Ascii("\r\n\r\nStack:\r\n");
  char path[kPathMax];
  Mapping stack;
  if (!FindMapping(sp, stack, path, sizeof path)) {
    g_log.Ascii("Exception encountered during stack dump.\r\n");
    return;
  }
  uint64_t words = (stack.end - sp) / 4;
  // At most 3072 words, which is 12288 bytes or 768 lines.
  if (words > 3072) words = 3072;
  for (uint64_t at = 0; at < words; at += 4) {
    // The last line may hold fewer than four words. Reading only count words keeps it inside the
    // mapping, and nine blanks for each absent word keep the text column aligned.
    const uint64_t count = words - at < 4 ? words - at : 4;
    uint32_t line[4] = {0, 0, 0, 0};
    if (!ReadMemory(sp + at * 4, line, count * 4)) {
      g_log.Ascii("Exception encountered during stack dump.\r\n");
      return;
    }
    g_log.Ascii("0x");
    g_log.Hex(sp + at * 4, 16);
    g_log.Ascii(": ");
    for (uint64_t i = 0; i < 4; ++i) {
      if (i < count) {
        g_log.Hex(line[i], 8);
        g_log.Ascii(" ");
      } else {
        g_log.Ascii("         ");
      }
    }
    // Lowest byte first restores memory order: the word 64636261 prints as "abcd". Unprintable
    // bytes become dots, so line ends in the data cannot break the layout.
    for (uint64_t i = 0; i < count; ++i)
      for (int b = 0; b < 4; ++b) {
        const unsigned char c = static_cast<unsigned char>(line[i] >> (8 * b));
        g_log.Unit(c >= 0x20 && c <= 0x7E ? static_cast<char16_t>(c) : u'.');
      }
    g_log.Ascii("\r\n");
  }
  g_log.Ascii("\r\n");
}

void WriteModuleEntry(int number, const char* path, uint64_t base, uint64_t end) {
  g_log.Ascii("Module ");
  g_log.Dec(number);
  g_log.Ascii("\r\n");
  g_log.Utf8(path);
  g_log.Ascii("\r\nImage Base: 0x");
  g_log.Hex(base, 16);
  g_log.Ascii("  Image Size: 0x");
  g_log.Hex(end - base, 8);
  g_log.Ascii("\r\nChecksum:   0x00000000  Time Stamp: 0x00000000\r\n");
  // Size and time come from the file on disk. If it can't be opened, for example because it was
  // deleted while mapped, the size is 0 and the time stays empty.
  struct stat info {};
  bool haveFile = false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    haveFile = ::fstat(fd, &info) == 0;
    ::close(fd);
  }
  g_log.Ascii("File Size:  ");
  g_log.Dec(haveFile ? static_cast<int64_t>(info.st_size) : 0, 10, true);
  g_log.Ascii("  File Time:  ");
  if (haveFile) WriteLocalTime(info.st_mtim.tv_sec);
  g_log.Ascii("\r\nVersion Information:\r\n   Company:    \r\n   Product:    \r\n   FileDesc:   \r\n");
  g_log.Ascii("   FileVer:    0.0.0.0\r\n   ProdVer:    0.0.0.0\r\n\r\n");
}

// One entry per ELF image mapped (the mapping at offset 0 that starts with
// the ELF magic), in ascending address order.
void WriteModules() {
  LineReader maps("/proc/self/maps");
  char* line;
  char current[kPathMax] = "";
  uint64_t base = 0, end = 0;
  int number = 0;
  Mapping m;
  while (maps.Next(line)) {
    if (!ParseMapping(line, m)) continue;
    // An image spans several mappings with the same path; each one moves the end further. Its
    // entry is written only once the next image begins or the list ends, when the end is final.
    if (current[0] && std::strcmp(m.path, current) == 0) {
      end = m.end;
      continue;
    }
    if (m.path[0] != '/' || m.offset != 0 || !m.readable) continue;
    unsigned char magic[4];
    // Checks the first bytes because ordinary data files can be mapped at offset 0 too. The
    // literal is split since "\x7fE" would read E as another hex digit.
    if (!ReadMemory(m.start, magic, 4) || std::memcmp(magic, "\x7f" "ELF", 4) != 0) continue;
    if (current[0]) WriteModuleEntry(++number, current, base, end);
    CopyText(current, sizeof current, m.path);
    base = m.start;
    end = m.end;
  }
  if (current[0]) WriteModuleEntry(++number, current, base, end);
}

// Writes the sections in order, replacing an earlier log. O_NOFOLLOW refuses a symbolic link at
// the log's path. If the open fails there is no report, but the caller still ends the process with
// the signal.
void WriteReport(const Fault& fault) {
  const int fd = ::open(g_logPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  g_log.Open(fd);
  WriteHeader(fault);
  // Puts the header on disk before the longer sections, which read more of a damaged process, and
  // before the test hook.
  g_log.Flush();
  if (g_writeHook) g_writeHook();
  WriteSystem();
  if (fault.accessViolation) {
    g_log.Ascii(fault.write ? "Write to" : "Read from");
    g_log.Ascii(" location ");
    g_log.Hex(fault.address, 16);
    g_log.Ascii(" caused an access violation.\r\n");
  }
  if (fault.context) WriteRegisters(fault.context);
  WriteCodeBytes(fault.ip);
  WriteStack(fault.sp);
  WriteModules();
  g_log.Ascii("\r\n===== [end of CRASHLOG.TXT] =====\r\n");
  g_log.Close();
}

// Ends a report cut short by a second fault: what was written stays.
void FinishCutReport() {
  if (!g_log.IsOpen()) return;
  g_log.Ascii("\r\nException encountered while writing this report.\r\n");
  g_log.Ascii("\r\n===== [end of CRASHLOG.TXT] =====\r\n");
  g_log.Close();
}

// Restores the default action and raises the signal again, so the parent process sees a death by
// that signal and not a normal exit. The signal is unblocked first, as a blocked one would only
// stay pending. Should raise return, the exit code follows the shell convention: 136 for SIGFPE
// (8).
[[noreturn]] void EndWithSignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void OnSignal(int signal, siginfo_t* info, void* raw) {
  int expected = 0;
  // Only the first entry changes 0 to 1 and writes a report. On failure expected receives the
  // current state: 1 means the log may need finishing, 2 that it is complete.
  if (!g_state.compare_exchange_strong(expected, 1)) {
    // A fault while the report is written: keep what is there, end the
    // process with the first signal.
    if (expected == 1) FinishCutReport();
    const int first = g_firstSignal.load();
    // The current signal is the fallback for a fault that arrives before g_firstSignal was stored.
    EndWithSignal(first ? first : signal);
  }
  g_firstSignal = signal;
  Fault fault;
  fault.signal = signal;
  fault.description = Describe(signal, info ? info->si_code : 0);
  const auto* context = static_cast<const ucontext_t*>(raw);
  if (context) {
    fault.context = context;
    fault.ip = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
    fault.sp = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RSP]);
  }
  // Only SIGSEGV gets the "Read from" or "Write to" line; si_addr is the address the access went
  // to, not that of the instruction.
  if (signal == SIGSEGV && info) {
    fault.accessViolation = true;
    // Bit 1 of the page-fault error code: the access was a write.
    fault.write = context && (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    fault.address = reinterpret_cast<uint64_t>(info->si_addr);
  }
  WriteReport(fault);
  g_state = 2;
  EndWithSignal(signal);
}

std::terminate_handler g_previousTerminate = nullptr;

// Runs for an uncaught exception. There is no signal context, so the report has no registers, and
// its code and stack sections start from this function's return address and frame. EndWithSignal
// resets SIGABRT to its default before raising it, so OnSignal does not write a second report.
[[noreturn]] void OnTerminate() {
  int expected = 0;
  if (g_state.compare_exchange_strong(expected, 1)) {
    g_firstSignal = SIGABRT;
    Fault fault;
    fault.description = "a Microsoft C++ Exception";
    fault.ip = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    fault.sp = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    WriteReport(fault);
    g_state = 2;
  }
  EndWithSignal(SIGABRT);
}

// ---- facts ---------------------------------------------------------------------------

void ReadOsName() {
  CopyText(g_osName, sizeof g_osName, "Linux");
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    LineReader file(path);
    char* line;
    while (file.Next(line)) {
      if (std::strncmp(line, "PRETTY_NAME=", 12) != 0) continue;
      char* value = line + 12;
      size_t n = std::strlen(value);
      // Removes quotes only when the same one stands at both ends. The length check keeps a lone
      // quote from matching itself.
      if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
        value[n - 1] = '\0';
        ++value;
      }
      if (*value) CopyText(g_osName, sizeof g_osName, value);
      return;
    }
  }
}

// Keeps up to three leading numbers of the release: "6.1.0-13-amd64" gives 6.1.0 and "5.15" gives
// 5.15.0. If uname fails, the text is 0.0.0.
void ReadKernelVersion() {
  utsname names{};
  unsigned parts[3] = {0, 0, 0};
  if (::uname(&names) == 0) {
    const char* s = names.release;
    for (int i = 0; i < 3 && *s; ++i) {
      while (*s >= '0' && *s <= '9') parts[i] = parts[i] * 10 + static_cast<unsigned>(*s++ - '0');
      if (*s != '.') break;
      ++s;
    }
  }
  char text[64];
  size_t n = 0;
  for (int i = 0; i < 3; ++i) {
    char digits[12];
    int d = 0;
    unsigned v = parts[i];
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (d) text[n++] = digits[--d];
    if (i < 2) text[n++] = '.';
  }
  text[n] = '\0';
  CopyText(g_kernelVersion, sizeof g_kernelVersion, text);
}

// Creates each missing level in turn: for "/a/b" first "/a", then "/a/b". Starting at 1 skips the
// leading slash, which would give an empty name.
bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir also reports EEXIST for a plain file of that name, so the result must still be checked
  // to be a folder.
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Takes XDG_DATA_HOME, then HOME, then the home folder of the user database, and accepts absolute
// paths only. Returns an empty string when none fits. It reads the environment and allocates, so
// the handler uses the copy made by Install instead.
std::string CrashHandler::DataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* entry = ::getpwuid(::getuid());
      home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return std::string();
    base = std::string(home) + "/.local/share";
  }
  return base + "/MORROW/Corvid";
}

std::string CrashHandler::CrashLogPath() {
  const std::string folder = DataFolder();
  return folder.empty() ? std::string() : folder + "/CRASHLOG.TXT";
}

void CrashHandler::SetWriteHook(void (*hook)()) { g_writeHook = hook; }

bool CrashHandler::Install() {
  // The folder is fixed now, before any application object: a crash at
  // start-up must not write to "/" (where the folder would be empty).
  const std::string folder = DataFolder();
  // The 16 spare bytes hold "/CRASHLOG.TXT" (13) and its null, so that CopyText below cannot
  // shorten the log's path.
  if (folder.empty() || folder.size() + 16 >= kPathMax || !MakeFolders(folder)) return false;
  CopyText(g_dataFolder, sizeof g_dataFolder, folder.c_str());
  CopyText(g_logPath, sizeof g_logPath, (folder + "/CRASHLOG.TXT").c_str());

  const ssize_t length = ::readlink("/proc/self/exe", g_programPath, sizeof g_programPath - 1);
  // readlink adds no null. On failure length is -1 and the path becomes empty, which the report
  // shows as "Unknown".
  g_programPath[length > 0 ? length : 0] = '\0';
  std::string name = BaseName(g_programPath);
  // Drops the last extension: "client.bin" becomes "client". A dot in first place stays, so
  // ".client" is not emptied.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  CopyText(g_programName, sizeof g_programName, name.empty() ? "Unknown" : name.c_str());
  if (const passwd* entry = ::getpwuid(::geteuid())) CopyText(g_userName, sizeof g_userName, entry->pw_name);
  ReadOsName();
  ReadKernelVersion();
  g_processorCount = ::sysconf(_SC_NPROCESSORS_ONLN);
  // The offset is looked up here because localtime_r may load time-zone data, which a signal
  // handler must not do. A later change to or from summer time is not followed.
  const time_t now = ::time(nullptr);
  tm local{};
  if (::localtime_r(&now, &local)) g_utcOffsetSeconds = local.tm_gmtoff;

  // After a stack overflow the normal stack has no room for a handler frame; SA_ONSTACK below
  // switches to this one. The setting belongs to the thread that calls Install.
  stack_t alternate{};
  alternate.ss_sp = g_altStack;
  alternate.ss_size = sizeof g_altStack;
  if (::sigaltstack(&alternate, nullptr) != 0) return false;
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: a second fault inside the handler reaches it again and ends
  // the process with what was written, instead of the kernel's silent kill.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int signal : kSignals)
    if (::sigaction(signal, &action, nullptr) != 0) return false;
  g_previousTerminate = std::set_terminate(OnTerminate);
  return true;
}
