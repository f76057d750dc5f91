/*
 * Exercises start-up, use and teardown of the global context on top of a counting arena that takes
 * the place of the usual memory manager. The arena copies its totals into g_arena_report as it is
 * destroyed, because the object itself is gone by the time a test can ask about leaks. A separate
 * counter sits in replacements for malloc and its relatives and moves only while a test holds a
 * flag up. Layer hooks are swapped for fakes that log a line per call, so the order of creation
 * and release is compared as a list of strings. The last tests register security-handler factories
 * and check which one a lookup calls and with what private data.
 */
#include "engine/base/vl_global_context.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_compact_string_map.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_string_maps.h"
#include "tests/support/vl_engine_fixture.h"

// ---- ordinary-heap watch ---------------------------------------------------
// In the plain build the test program routes malloc & co. through counters
// so a test can prove that engine work never reaches the ordinary heap.
// Sanitizer runtimes own the heap functions, so there the watch is off.
#if defined(__SANITIZE_ADDRESS__)
#define VL_HEAP_WATCH 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_HEAP_WATCH 0
#endif
#endif
#ifndef VL_HEAP_WATCH
// Also reached when __has_feature exists but reports no address sanitizer, which an #else on the
// chain above would miss.
#define VL_HEAP_WATCH 1
#endif

namespace {
// The heap functions can run before main and on any thread. The constant initialiser makes the
// flag valid from load time, and the atomic keeps concurrent reads free of data races.
std::atomic<bool> g_watch_heap{false};
std::atomic<long> g_heap_requests{0};
}  // namespace

#if VL_HEAP_WATCH
// A named stop for a debugger when the watch trips.
[[gnu::noinline]] void note_heap_request() { ++g_heap_requests; }

extern "C" {
// glibc's own entry points. The replacements below must forward to these, since calling malloc
// from inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

// The program's definition is found ahead of the C library's, so calls made inside other libraries
// are counted too. Relaxed order is enough because the flag guards no other data.
void* malloc(size_t size) {
  if (g_watch_heap.load(std::memory_order_relaxed)) note_heap_request();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  if (g_watch_heap.load(std::memory_order_relaxed)) note_heap_request();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  if (g_watch_heap.load(std::memory_order_relaxed)) note_heap_request();
  return __libc_realloc(block, size);
}
void free(void* block) {
  // Freeing null does nothing, so it does not count as heap traffic; freeing a real block does.
  if (block && g_watch_heap.load(std::memory_order_relaxed)) note_heap_request();
  __libc_free(block);
}
}
#endif

namespace {

// A manager that never touches the ordinary heap for blocks: a bump arena
// with a size header per block. On destroy it reports what was still live.
struct arena_report {
  bool destroyed = false;
  long allocations = 0;
  long frees = 0;
  // Starts at -1 so that a check for 0 live blocks cannot pass when no arena has reported.
  long live_blocks = -1;
};
arena_report g_arena_report;

class arena_memory_mgr final : public vli_memory_mgr {
 public:
  long allocations = 0;
  long frees = 0;
  long live_blocks = 0;
  // The size as the caller asked for it, before rounding. It is set even when the request is then
  // refused.
  long last_request = -1;
  bool refuse_all = false;

  // The report has to be filled before the destructor call, as the counters end with the object.
  // Bit 0 of flags decides whether the storage goes too. std::free is qualified because a bare
  // free would name the member function, which releases nothing.
  void destroy(uint32_t flags) override {
    g_arena_report = {true, allocations, frees, live_blocks};
    this->~arena_memory_mgr();
    if (flags & 1) std::free(this);
  }
  void* alloc(size_t size) override { return take(size); }
  void* alloc_ex(size_t size, int32_t, int32_t) override { return take(size); }
  // Always moves the block, so a successful call on a live block adds one allocation and one free
  // and leaves live_blocks as it was. Growing 33 bytes to 99 copies 33; shrinking copies only the
  // new size. If the new block is refused, the old one stays valid and still counts as live.
  void* realloc(void* block, size_t size) override {
    if (!block) return take(size);
    void* grown = take(size);
    if (!grown) return nullptr;
    size_t old_size = header_of(block)->size;
    std::memcpy(grown, block, old_size < size ? old_size : size);
    free(block);
    return grown;
  }
  void* realloc_ex(void* block, size_t size, int32_t, int32_t) override { return realloc(block, size); }
  // Only the counters change. The bytes are not handed out again, so used_ never goes down and the
  // pool must be large enough for everything a test ever requests.
  void free(void* block) override {
    if (!block) return;
    ++frees;
    --live_blocks;
  }

 private:
  // The alignment pads the header to 16 bytes, so the block that follows it is 16-byte aligned as
  // well.
  struct alignas(16) header {
    size_t size;
  };
  // Valid only for pointers that came from take, which puts the header directly in front of the
  // block.
  static header* header_of(void* block) { return static_cast<header*>(block) - 1; }
  void* take(size_t size) {
    last_request = static_cast<long>(size);
    if (refuse_all) return nullptr;
    // Rounds the payload up to a multiple of 16: a request for 33 bytes takes 48, and 64 with the
    // header. A request for 0 still takes a header, so it gets a pointer of its own and not null.
    size_t need = sizeof(header) + ((size + 15) & ~size_t{15});
    if (need > sizeof(pool_) - used_) return nullptr;
    auto* h = reinterpret_cast<header*>(pool_ + used_);
    used_ += need;
    h->size = size;
    ++allocations;
    ++live_blocks;
    return h + 1;
  }
  // 8 MiB held inside the object itself, which is why the arena is made on the heap and not as a
  // local variable.
  alignas(16) unsigned char pool_[8 << 20];
  size_t used_ = 0;
};

// The storage comes from malloc because destroy gives it back with std::free; a plain new
// expression would not match that. Returns null if malloc does.
arena_memory_mgr* make_arena() {
  void* block = std::malloc(sizeof(arena_memory_mgr));
  return block ? ::new (block) arena_memory_mgr() : nullptr;
}

// Engine work touching strings, containers, zlib and libxml2.
void run_engine_work() {
  vl_bytestring text = vl_bytestring::construct("engine text");
  vl_bytestring shared = text;
  shared += vl_bytestring_view(" grows");

  vl_map_bytestring_to_ptr names;
  // A failed ASSERT returns from this function only. The calling test carries on with its next
  // line.
  ASSERT_TRUE(names.set_at(vl_bytestring_view("Filter"), &names));
  vl_map_ptr_to_ptr pointers;
  ASSERT_TRUE(pointers.set_at(&pointers, &names));
  vl_compact_string_map dictionary;
  ASSERT_TRUE(dictionary.set_at(vl_bytestring_view("Type"), &dictionary));
  ASSERT_TRUE(dictionary.set_at(vl_bytestring_view("LongerThanSeven"), &dictionary));
  vl_basic_array array(4);
  ASSERT_TRUE(array.set_size(1000));
  vl_binary_buf buffer;
  ASSERT_TRUE(buffer.append_float(1.5));

  // zlib with the engine's allocator pair.
  // Test data stays off the heap too: the watch counts every heap call.
  static unsigned char input[20000];
  // The pattern 0, 7, 14 and so on repeats every 251 bytes, which gives deflate something to
  // match, and each value fits a byte.
  for (size_t i = 0; i < sizeof input; ++i) input[i] = static_cast<unsigned char>((i * 7) % 251);
  // Larger than the input, so one deflate call with Z_FINISH has room to reach Z_STREAM_END.
  static unsigned char packed[32768];
  static unsigned char unpacked[20000];
  z_stream deflater{};
  deflater.zalloc = vl_zlib_alloc;
  deflater.zfree = vl_zlib_free;
  ASSERT_EQ(deflateInit(&deflater, Z_DEFAULT_COMPRESSION), Z_OK);
  deflater.next_in = input;
  deflater.avail_in = sizeof input;
  deflater.next_out = packed;
  deflater.avail_out = sizeof packed;
  ASSERT_EQ(deflate(&deflater, Z_FINISH), Z_STREAM_END);
  uLong packed_size = deflater.total_out;
  // Hands zlib's internal state back through zfree. Without it those blocks would still be live
  // when a test checks the arena at teardown.
  deflateEnd(&deflater);
  z_stream inflater{};
  inflater.zalloc = vl_zlib_alloc;
  inflater.zfree = vl_zlib_free;
  ASSERT_EQ(inflateInit(&inflater), Z_OK);
  inflater.next_in = packed;
  inflater.avail_in = static_cast<uInt>(packed_size);
  inflater.next_out = unpacked;
  inflater.avail_out = sizeof unpacked;
  ASSERT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END);
  inflateEnd(&inflater);
  ASSERT_EQ(std::memcmp(unpacked, input, sizeof input), 0);

  // libxml2 through the hooks installed at init.
  const char xml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><form><field name=\"a\">x</field></form>";
  // The length leaves out the terminating zero, which is not part of the document. "form.xml" only
  // serves as the document's name, and no file is opened.
  xmlDocPtr doc = xmlReadMemory(xml, sizeof xml - 1, "form.xml", "UTF-8", XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  xmlChar* dumped = nullptr;
  int dumped_size = 0;
  // libxml2 allocates the dump and the caller owns it, so it has to go back through xmlFree.
  xmlDocDumpMemory(doc, &dumped, &dumped_size);
  ASSERT_NE(dumped, nullptr);
  xmlFree(dumped);
  xmlFreeDoc(doc);
}

// Gives each test a context on a fresh arena. The context takes the manager over and destroys it
// at shutdown, so memory dangles from then on and a test must turn to g_arena_report instead.
class arena_context_test : public ::testing::Test {
 protected:
  arena_memory_mgr* memory = nullptr;
  void SetUp() override {
    g_arena_report = {};
    memory = make_arena();
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(vl_global_context_init_with(memory));
  }
  void TearDown() override {
    if (g_vl_context) vl_global_context_shutdown();
  }
};

TEST_F(arena_context_test, EngineWorkUsesOnlyTheManager) {
  xmlInitParser();  // libxml2's own one-time set-up (its mutexes use the plain heap)
  // Taken after init, so start-up allocations do not help the count checked at the end.
  long before = memory->allocations;
  g_heap_requests = 0;
  g_watch_heap = true;
  run_engine_work();
  g_watch_heap = false;
  // Where the watch is compiled out nothing raises this counter, and the manager's own count below
  // carries the test alone.
  EXPECT_EQ(g_heap_requests.load(), 0) << "engine work reached the ordinary heap";
  // Strings, maps, zlib and libxml2 all allocated through the manager.
  EXPECT_GT(memory->allocations - before, 10);
  xmlCleanupParser();
}

TEST_F(arena_context_test, ZlibAllocAsksExactlyItemsTimesSize) {
  struct {
    unsigned items, size;
    long expected;
  } cases[] = {{1, 1, 1}, {1, 7000, 7000}, {3, 5, 15}, {1, 65536, 65536}};
  for (const auto& c : cases) {
    void* block = vl_zlib_alloc(nullptr, c.items, c.size);
    ASSERT_NE(block, nullptr);
    // The arena records the unrounded request, so any padding or header added by the zlib callback
    // would show: 3 items of 5 bytes must arrive as 15.
    EXPECT_EQ(memory->last_request, c.expected);
    vl_zlib_free(nullptr, block);
  }
  // The context's plain callbacks reach the same manager.
  long before = memory->allocations;
  void* a = g_vl_context->alloc_callback(nullptr, 24);
  void* b = g_vl_context->alloc_ex_callback(nullptr, 40, 1, 2);
  EXPECT_EQ(memory->last_request, 40);
  g_vl_context->free_callback(nullptr, a);
  g_vl_context->free_callback(nullptr, b);
  EXPECT_EQ(memory->allocations - before, 2);
}

TEST_F(arena_context_test, LibxmlHooksReachTheManager) {
  long before = memory->allocations;
  void* block = xmlMalloc(33);
  EXPECT_EQ(memory->last_request, 33);
  // The arena serves this as a new allocation, so it is the second of the three counted below,
  // between xmlMalloc and xmlMemStrdup.
  block = xmlRealloc(block, 99);
  EXPECT_EQ(memory->last_request, 99);
  xmlFree(block);
  char* copy = reinterpret_cast<char*>(xmlMemStrdup("hooks"));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hooks");
  // Five letters and the terminating zero.
  EXPECT_EQ(memory->last_request, 6);
  xmlFree(copy);
  EXPECT_EQ(memory->allocations - before, 3);
  EXPECT_EQ(vl_strdup(nullptr), nullptr);
}

TEST_F(arena_context_test, TeardownWithoutFontCacheReleasesEverything) {
  xmlInitParser();
  run_engine_work();
  pdf_module_mgr* modules = g_vl_context->pdf_modules;
  ASSERT_NE(modules, nullptr);
  EXPECT_EQ(modules->read_buffer_size, 512);
  // Leaves entries in the registry on purpose, so that shutdown has something there to release.
  ASSERT_TRUE(modules->register_security_handler("Some.Filter", nullptr, modules));
  ASSERT_EQ(g_vl_context->font_cache, nullptr);
  // Must come before shutdown: what libxml2 still holds was allocated through the hooks and has to
  // return to the arena while it exists.
  xmlCleanupParser();
  vl_global_context_shutdown();
  EXPECT_EQ(g_vl_context, nullptr);
  ASSERT_TRUE(g_arena_report.destroyed);
  EXPECT_EQ(g_arena_report.live_blocks, 0) << g_arena_report.allocations << " allocations, "
                                           << g_arena_report.frees << " frees";
}

// ---- layer hooks ---------------------------------------------------------

std::vector<std::string>* g_calls = nullptr;

// Fakes that log through g_calls. The create functions hand out real blocks from the manager, so a
// record nobody releases shows up in live_blocks.
struct fake_records {
  static vl_codec_module_mgr* create_codec() {
    g_calls->push_back("create codec");
    return static_cast<vl_codec_module_mgr*>(vl_alloc(16));
  }
  static void destroy_codec(vl_codec_module_mgr* record) {
    g_calls->push_back("destroy codec");
    vl_free(record);
  }
  static vl_font_globals* create_globals() {
    g_calls->push_back("create font globals");
    return static_cast<vl_font_globals*>(vl_alloc(16));
  }
  // Logs without freeing. The record from create_globals is left to the caller, as the checks for
  // 0 live blocks after shutdown require.
  static void release_globals(vl_font_globals*) { g_calls->push_back("release font globals"); }
  static void destroy_cache(vl_font_cache* cache) {
    g_calls->push_back("destroy font cache");
    vl_free(cache);
  }
  static void fill_page(pdf_module_mgr*) { g_calls->push_back("fill page module"); }
  static void release_page(pdf_module_mgr*) { g_calls->push_back("release page module"); }
  static void create_render(pdf_module_mgr*) { g_calls->push_back("create render data"); }
  static void destroy_render(pdf_module_mgr*) { g_calls->push_back("destroy render data"); }
  // Logs the same text as create_globals, so the list shows that the step was tried.
  static vl_font_globals* refuse_globals() {
    g_calls->push_back("create font globals");
    return nullptr;
  }
};

// The hook table is shared by the whole process, so each test fills it and TearDown puts the
// defaults back. Shutdown has to run first there, since it calls the fakes, and they write to the
// vector behind g_calls.
class hooked_context_test : public ::testing::Test {
 protected:
  std::vector<std::string> calls;
  void SetUp() override {
    g_calls = &calls;
    g_arena_report = {};
    vl_engine_hooks& hooks = vl_get_engine_hooks();
    hooks.create_codec_modules = fake_records::create_codec;
    hooks.destroy_codec_modules = fake_records::destroy_codec;
    hooks.create_font_globals = fake_records::create_globals;
    hooks.release_font_globals = fake_records::release_globals;
    hooks.destroy_font_cache = fake_records::destroy_cache;
    hooks.fill_page_module = fake_records::fill_page;
    hooks.release_page_module = fake_records::release_page;
    hooks.create_render_data = fake_records::create_render;
    hooks.destroy_render_data = fake_records::destroy_render;
  }
  void TearDown() override {
    if (g_vl_context) vl_global_context_shutdown();
    vl_get_engine_hooks() = vl_engine_hooks{};
    g_calls = nullptr;
  }
};

TEST_F(hooked_context_test, LayersAreMadeAndReleasedInOrder) {
  ASSERT_TRUE(vl_global_context_init_with(make_arena()));
  EXPECT_EQ(calls, (std::vector<std::string>{"create codec", "create font globals", "fill page module",
                                             "create render data"}));
  calls.clear();
  vl_global_context_shutdown();
  // No font cache was made, so its step is skipped.
  EXPECT_EQ(calls, (std::vector<std::string>{"release page module", "destroy render data",
                                             "release font globals", "destroy codec"}));
  EXPECT_EQ(g_arena_report.live_blocks, 0);
}

TEST_F(hooked_context_test, FontCacheIsDestroyedWhenMade) {
  ASSERT_TRUE(vl_global_context_init_with(make_arena()));
  // Init makes no font cache, so the test plants one. It must come from vl_alloc because
  // destroy_cache returns it with vl_free.
  g_vl_context->font_cache = static_cast<vl_font_cache*>(vl_alloc(8));
  calls.clear();
  vl_global_context_shutdown();
  EXPECT_EQ(calls, (std::vector<std::string>{"release page module", "destroy render data", "destroy font cache",
                                             "release font globals", "destroy codec"}));
  EXPECT_EQ(g_arena_report.live_blocks, 0);
}

TEST_F(hooked_context_test, ALayerThatCannotStartFailsInitCleanly) {
  vl_get_engine_hooks().create_font_globals = fake_records::refuse_globals;
  EXPECT_FALSE(vl_global_context_init_with(make_arena()));
  EXPECT_EQ(g_vl_context, nullptr);
  // A failed init destroys the manager it was given, so the caller must not release it again.
  ASSERT_TRUE(g_arena_report.destroyed);
  EXPECT_EQ(g_arena_report.live_blocks, 0);
  // Only the codec layer had started, so only it is undone. The page and render steps after the
  // failure are neither made nor released.
  EXPECT_EQ(calls, (std::vector<std::string>{"create codec", "create font globals", "destroy codec"}));
}

TEST(GlobalContext, InitPublishesAndShutdownClears) {
  ASSERT_TRUE(vl_global_context_init());
  ASSERT_NE(g_vl_context, nullptr);
  EXPECT_EQ(g_vl_context->user_count, 1);
  EXPECT_EQ(g_vl_context->font_provider, nullptr);
  void* block = vl_alloc(16);
  ASSERT_NE(block, nullptr);
  block = vl_realloc(block, 4096);
  ASSERT_NE(block, nullptr);
  vl_free(block);
  vl_free(nullptr);
  // The product is about one and a half times SIZE_MAX. It cannot be represented, so the answer
  // has to be null and not a block of the wrapped size.
  EXPECT_EQ(vl_alloc_array(SIZE_MAX / 2, 3), nullptr);
  vl_global_context_shutdown();
  EXPECT_EQ(g_vl_context, nullptr);
}

// With the default manager every engine block lives on the real heap, so
// LeakSanitizer sees anything teardown forgets.
TEST(GlobalContext, DefaultManagerTeardownLeavesNothingBehind) {
  ASSERT_TRUE(vl_global_context_init());
  xmlInitParser();
  run_engine_work();
  ASSERT_TRUE(g_vl_context->pdf_modules->register_security_handler("Leaky", nullptr, g_vl_context));
  xmlCleanupParser();
  vl_global_context_shutdown();
  EXPECT_EQ(g_vl_context, nullptr);
}

TEST(GlobalContext, UserCountKeepsTheContextUntilTheLastShutdown) {
  ASSERT_TRUE(vl_global_context_init());
  // Written directly to act as a second user. The first shutdown then only lowers the count from 2
  // to 1, and the next one tears the context down.
  g_vl_context->user_count = 2;
  vl_global_context_shutdown();
  ASSERT_NE(g_vl_context, nullptr);
  EXPECT_EQ(g_vl_context->user_count, 1);
  vl_global_context_shutdown();
  EXPECT_EQ(g_vl_context, nullptr);
  vl_global_context_shutdown();  // a second shutdown is harmless
}

TEST(GlobalContext, ManagerThatRefusesEverythingFailsInitCleanly) {
  g_arena_report = {};
  arena_memory_mgr* memory = make_arena();
  ASSERT_NE(memory, nullptr);
  // The arena object is already in place, so only requests made by init are refused.
  memory->refuse_all = true;
  EXPECT_FALSE(vl_global_context_init_with(memory));
  EXPECT_EQ(g_vl_context, nullptr);
  EXPECT_TRUE(g_arena_report.destroyed);
  EXPECT_FALSE(vl_global_context_init_with(nullptr));
}

// ---- security-handler registry -------------------------------------------

struct factory_log {
  int calls = 0;
  // Starts at an address no test passes, which tells "factory not called" apart from "called with
  // null".
  void* last_private = reinterpret_cast<void*>(1);
};
factory_log g_factory_log;
// A made-up address that the tests compare but never dereference.
pdf_securityhandler* const g_made = reinterpret_cast<pdf_securityhandler*>(0x1000);

pdf_securityhandler* recording_factory(void* private_data) {
  ++g_factory_log.calls;
  g_factory_log.last_private = private_data;
  return g_made;
}
pdf_securityhandler* refusing_factory(void* private_data) {
  ++g_factory_log.calls;
  g_factory_log.last_private = private_data;
  return nullptr;
}

class security_handler_test : public vl_counted_engine_test {
 protected:
  pdf_module_mgr* modules() { return g_vl_context->pdf_modules; }
  void SetUp() override {
    vl_counted_engine_test::SetUp();
    g_factory_log = {};
  }
};

TEST_F(security_handler_test, LookupCases) {
  int private_value = 0;
  ASSERT_TRUE(modules()->register_security_handler("Adobe.PubSec.Custom", recording_factory, nullptr));
  ASSERT_TRUE(modules()->register_security_handler("With.Data", recording_factory, &private_value));
  ASSERT_TRUE(modules()->register_security_handler("", recording_factory, nullptr));
  ASSERT_TRUE(modules()->register_security_handler("Refuses", refusing_factory, &private_value));
  ASSERT_TRUE(modules()->register_security_handler("Null.Factory", nullptr, &private_value));
  // The "argument_" prefix marks the entries holding private data, so a handler under such a name
  // would be mixed up with the data of handler "X".
  EXPECT_FALSE(modules()->register_security_handler("argument_X", recording_factory, nullptr));

  struct {
    const char* name;
    pdf_securityhandler* expected;
    int calls;
    void* private_data;
  } cases[] = {
      {"Unregistered", nullptr, 0, reinterpret_cast<void*>(1)},
      {"Adobe.PubSec.Custom", g_made, 1, nullptr},  // no "argument_" entry: private data 0
      {"With.Data", g_made, 1, &private_value},
      {nullptr, g_made, 1, nullptr},  // null name = the empty name
      {"Refuses", nullptr, 1, &private_value},
      {"Null.Factory", nullptr, 0, reinterpret_cast<void*>(1)},
      // A file can name any filter: a data entry must never be called as a factory.
      {"argument_With.Data", nullptr, 0, reinterpret_cast<void*>(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Reset for each row, otherwise the calls and private data of the row before would be counted
    // again.
    g_factory_log = {};
    EXPECT_EQ(modules()->create_security_handler(c.name), c.expected);
    EXPECT_EQ(g_factory_log.calls, c.calls);
    EXPECT_EQ(g_factory_log.last_private, c.private_data);
  }
}

TEST_F(security_handler_test, RegistryStartsEmptyAndEntriesAreRaw) {
  EXPECT_EQ(modules()->handler_registry.get_count(), 0);
  EXPECT_EQ(modules()->create_security_handler(""), nullptr);
  // Entries written straight into the map, as a plug-in loader would.
  int data = 0;
  // The map stores untyped pointers: the factory sits under the plain name and its private data
  // under the same name with "argument_" in front.
  ASSERT_TRUE(modules()->handler_registry.set_at("Raw", reinterpret_cast<void*>(&recording_factory)));
  ASSERT_TRUE(modules()->handler_registry.set_at("argument_Raw", &data));
  EXPECT_EQ(modules()->create_security_handler("Raw"), g_made);
  EXPECT_EQ(g_factory_log.last_private, &data);
  // Unregistering removes both entries and frees the emptied map.
  modules()->unregister_security_handler("Raw");
  EXPECT_EQ(modules()->handler_registry.get_count(), 0);
  EXPECT_EQ(modules()->handler_registry.table, nullptr);
}

}  // namespace
