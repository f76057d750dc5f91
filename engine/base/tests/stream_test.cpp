/*
 * Checks the memory and file streams: which ranges they read and write, where the position stands
 * afterwards, who frees a block, and what remains after a failure. The fixtures supply the memory
 * setting the streams allocate from: one marks fresh bytes, one counts allocations and can make
 * them fail, and one adds a private folder for files. Streams made by a create function, by vl_new
 * or by clone are given back through destroy, whose flags decide whether the object's own block is
 * freed as well.
 */
#include "engine/base/vl_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/vl_stream_file.h"
#include "engine/base/vl_stream_memory.h"
#include "tests/support/vl_engine_fixture.h"

namespace fs = std::filesystem;

namespace {

// A manager that fills every new or grown byte with 0xCD, so bytes a writer
// forgets to initialise are visible in every build.
class dirty_memory_mgr final : public vli_memory_mgr {
 public:
  // The destructor is called by hand because the object was built by placement new. Its block is
  // released only when the lowest flag bit is set, and with std::free, since plain free would name
  // the member function.
  void destroy(uint32_t flags) override {
    this->~dirty_memory_mgr();
    if (flags & 1) std::free(this);
  }
  void* alloc(size_t size) override { return grow(nullptr, size); }
  void* alloc_ex(size_t size, int32_t, int32_t) override { return grow(nullptr, size); }
  void* realloc(void* block, size_t size) override { return grow(block, size); }
  void* realloc_ex(void* block, size_t size, int32_t, int32_t) override { return grow(block, size); }
  void free(void* block) override {
    // Callers hold a pointer two words behind the start of the real block, so the step back is
    // needed before freeing.
    if (block) std::free(static_cast<size_t*>(block) - 2);
  }

 private:
  // Serves both new and grown blocks. Two size_t words stand before the caller's bytes: the first
  // keeps the size, the second only fills up, so that on 64-bit systems the caller's pointer keeps
  // malloc's 16-byte alignment.
  void* grow(void* block, size_t size) {
    size_t* header = block ? static_cast<size_t*>(block) - 2 : nullptr;
    // Read before the realloc, which may free the old header.
    size_t old = header ? header[0] : 0;
    // With a null header this acts as malloc. On failure the old block stays valid and its header
    // unchanged.
    auto* grown = static_cast<size_t*>(std::realloc(header, 2 * sizeof(size_t) + size));
    if (!grown) return nullptr;
    grown[0] = size;
    // Marks only the added part: growing from 128 to 256 fills bytes 128 to 255 and keeps the data
    // before them. Shrinking marks nothing.
    if (size > old) std::memset(reinterpret_cast<uint8_t*>(grown + 2) + old, 0xCD, size - old);
    return grown + 2;
  }
};

class vl_stream_test : public vl_engine_test {};
class vl_stream_memory_test : public vl_counted_engine_test {};

class vl_dirty_stream_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes from malloc because the manager's destroy gives it back with std::free.
    void* block = std::malloc(sizeof(dirty_memory_mgr));
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(vl_global_context_init_with(::new (block) dirty_memory_mgr()));
  }
  void TearDown() override { vl_global_context_shutdown(); }
};

// Files in a private temporary folder, removed after the test.
class vl_file_stream_test : public vl_engine_test {
 protected:
  fs::path dir;
  void SetUp() override {
    vl_engine_test::SetUp();
    // Process id and test name keep test processes running side by side out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("vl_stream_test_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directories(dir));
  }
  void TearDown() override {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the clean-up.
    fs::remove_all(dir, ignored);
    vl_engine_test::TearDown();
  }
  fs::path make_file(const std::string& name, const std::string& content) {
    fs::path path = dir / name;
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

// Each byte holds its own offset (modulo 256), so a value that was read shows where it came from.
std::vector<uint8_t> counting_bytes(int n) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---- memory writer

TEST_F(vl_stream_test, memory_writer_grows_in_steps) {
  vl_memory_streamwriter* writer = vl_memory_streamwriter_create();
  ASSERT_NE(writer, nullptr);
  const std::vector<uint8_t> bytes(800, 7);
  struct step {
    int total;
    uint32_t capacity;
  };
  // 128-byte steps below 512, then a quarter of the capacity.
  const step steps[] = {{10, 128}, {128, 128}, {129, 256}, {512, 512}, {513, 640}, {640, 640}, {641, 800}};
  for (const step& s : steps) {
    // Each write adds only what is missing to the next total, for instance 118 bytes to get from
    // 10 to 128.
    int n = s.total - writer->get_size();
    ASSERT_TRUE(writer->write(bytes.data(), n));
    EXPECT_EQ(writer->get_size(), s.total);
    EXPECT_EQ(writer->get_position(), s.total);
    EXPECT_EQ(writer->buffer.capacity, s.capacity) << "at " << s.total;
  }
  writer->destroy(vl_destroy_free);
}

TEST_F(vl_dirty_stream_test, memory_writer_gaps_read_as_zero) {
  vl_memory_streamwriter writer;
  const uint8_t data[4] = {1, 2, 3, 4};
  // A block write at offset 20 of an empty writer makes the size 24 and leaves the position at 0.
  // The 20 bytes before it were never written and must not show the manager's 0xCD.
  ASSERT_TRUE(writer.write_block(20, data, 4));
  EXPECT_EQ(writer.get_size(), 24);
  EXPECT_EQ(writer.get_position(), 0);
  const uint8_t* bytes = writer.get_buffer();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(std::memcmp(bytes + 20, data, 4), 0);

  // A position set beyond the end, then a write there: the gap is zero too,
  // also when the block had spare capacity.
  ASSERT_TRUE(writer.set_position(100));
  ASSERT_TRUE(writer.write(data, 4));
  EXPECT_EQ(writer.get_size(), 104);
  EXPECT_EQ(writer.get_position(), 104);
  bytes = writer.get_buffer();
  for (int i = 24; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;

  // Writing inside the data overwrites in place without growing.
  ASSERT_TRUE(writer.write_block(1, data, 4));
  EXPECT_EQ(writer.get_size(), 104);
  // The four bytes went to offsets 1 to 4, so the last of them, with value 4, is at offset 4.
  EXPECT_EQ(writer.get_buffer()[4], 4);
}

TEST_F(vl_stream_test, memory_writer_detach_read_and_clone) {
  vl_memory_streamwriter writer;
  ASSERT_TRUE(writer.write("hello", 5));
  // Detaching hands the block to the caller, who has to release it with vl_free. The writer
  // forgets it and starts again with no block and no capacity.
  uint8_t* block = writer.detach_buffer();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "hello", 5), 0);
  vl_free(block);
  EXPECT_EQ(writer.get_size(), 0);
  EXPECT_EQ(writer.get_position(), 0);
  EXPECT_EQ(writer.get_buffer(), nullptr);
  EXPECT_EQ(writer.buffer.capacity, 0u);

  // Written again from scratch after the detach.
  ASSERT_TRUE(writer.write("abcdef", 6));
  EXPECT_EQ(writer.buffer.capacity, 128u);
  ASSERT_TRUE(writer.set_position(2));
  char out[8] = {};
  ASSERT_TRUE(writer.read(out, 4));
  EXPECT_STREQ(out, "cdef");
  EXPECT_EQ(writer.get_position(), 6);
  // The position is at the end, so nothing can be read, and the failed read must not move it.
  EXPECT_FALSE(writer.read(out, 1));
  EXPECT_EQ(writer.get_position(), 6);

  ASSERT_TRUE(writer.set_position(3));
  // The clone takes over the position as well as the data, which is why its next write lands at
  // offset 3 and turns "abcdef" into "abcXYf".
  vl_memory_streamwriter* copy = writer.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_position(), 3);
  EXPECT_EQ(copy->get_size(), 6);
  EXPECT_NE(copy->get_buffer(), writer.get_buffer());
  ASSERT_TRUE(copy->write("XY", 2));
  EXPECT_EQ(std::memcmp(writer.get_buffer(), "abcdef", 6), 0);  // independent
  EXPECT_EQ(std::memcmp(copy->get_buffer(), "abcXYf", 6), 0);
  copy->destroy(vl_destroy_free);

  EXPECT_FALSE(writer.set_position(-1));
  EXPECT_FALSE(writer.write(nullptr, 3));
  EXPECT_FALSE(writer.write_block(-5, "a", 1));
  EXPECT_EQ(writer.flush(), 0);
}

TEST_F(vl_stream_memory_test, memory_writer_reports_memory_failure) {
  // Taken before the writer exists, so the final count must include the return of both the writer
  // and its buffer.
  const long baseline = memory->live_blocks;
  vl_memory_streamwriter* writer = vl_memory_streamwriter_create();
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->write("abc", 3));
  memory->fail_after = memory->allocations;
  const std::vector<uint8_t> big(1000, 1);
  // Needs 1003 bytes where the first write obtained 128, so the buffer would have to grow and the
  // allocation fails.
  EXPECT_FALSE(writer->write(big.data(), 1000));
  EXPECT_FALSE(writer->write_block(5000, "x", 1));
  // Neither failed write may leave a trace: a size or position moved before the allocation failed
  // would show here.
  EXPECT_EQ(writer->get_size(), 3);
  EXPECT_EQ(writer->get_position(), 3);
  EXPECT_TRUE(writer->write("de", 2));  // fits the block it has
  EXPECT_EQ(writer->clone(), nullptr);
  EXPECT_EQ(vl_memory_streamwriter_create(), nullptr);
  memory->fail_after = -1;
  writer->destroy(vl_destroy_free);
  EXPECT_EQ(memory->live_blocks, baseline);
}

// ---- memory readers and windows

TEST_F(vl_stream_test, memory_readers_read_whole_ranges_only) {
  const std::vector<uint8_t> bytes = counting_bytes(10);
  // The last argument says whether the reader owns the block. With false, the vector keeps it and
  // must outlive the reader.
  vl_memory_streamreader owned_not(bytes.data(), 10, false);
  pdf_simple_memory_reader simple(bytes.data(), 10);
  vli_stream_reader* readers[] = {&owned_not, &simple};
  for (vli_stream_reader* reader : readers) {
    EXPECT_EQ(reader->get_size(), 10);
    ASSERT_TRUE(reader->set_position(8));
    uint8_t out[4] = {};
    EXPECT_TRUE(reader->read(out, 2));
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(reader->get_position(), 10);
    // A read is all or nothing: it neither delivers a part nor moves the position.
    EXPECT_FALSE(reader->read(out, 3));
    EXPECT_EQ(reader->get_position(), 10);
    EXPECT_TRUE(reader->read(out, 0));

    EXPECT_TRUE(reader->read_block(6, out, 4));
    EXPECT_EQ(out[0], 6);
    // Offset 7 plus 4 bytes ends at 11, one past the ten there are, while 6 plus 4 just fits.
    EXPECT_FALSE(reader->read_block(7, out, 4));
    EXPECT_FALSE(reader->read_block(-1, out, 1));
    EXPECT_FALSE(reader->read(out, -1));
    // A position past the end is stored but nothing can be read there.
    EXPECT_TRUE(reader->set_position(50));
    EXPECT_FALSE(reader->read(out, 1));
    EXPECT_FALSE(reader->set_position(-1));
    // There is no file behind these readers, so close returns -1 and reopen is refused.
    EXPECT_EQ(reader->close(), -1);
    EXPECT_FALSE(reader->reopen("/dev/null", 0));
  }
  EXPECT_EQ(owned_not.get_buffer(), bytes.data());
  EXPECT_EQ(simple.get_buffer(), nullptr);
  EXPECT_EQ(simple.clone(), nullptr);
}

TEST_F(vl_stream_memory_test, memory_reader_owns_and_clones_its_block) {
  const long baseline = memory->live_blocks;
  auto* block = static_cast<uint8_t*>(vl_alloc(6));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcdef", 6);
  auto* reader = vl_new<vl_memory_streamreader>(block, 6, true);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->set_position(4));

  vli_stream_reader* copy = reader->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->get_buffer(), block);
  EXPECT_EQ(copy->get_position(), 4);
  char out[3] = {};
  ASSERT_TRUE(copy->read(out, 2));
  EXPECT_STREQ(out, "ef");

  // The original goes first on purpose: reading from the copy afterwards only works if the copy
  // has a block of its own.
  reader->destroy(vl_destroy_free);  // frees its block and itself
  ASSERT_TRUE(copy->read_block(0, out, 2));
  EXPECT_STREQ(out, "ab");
  copy->destroy(vl_destroy_free);
  EXPECT_EQ(memory->live_blocks, baseline);

  // A reader over borrowed memory clones without copying; bit 2 keeps the object block.
  const char text[] = "xyz";
  auto* borrowed = vl_new<vl_memory_streamreader>(reinterpret_cast<const uint8_t*>(text), 3, false);
  ASSERT_NE(borrowed, nullptr);
  vli_stream_reader* view = borrowed->clone();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->get_buffer(), reinterpret_cast<const uint8_t*>(text));
  view->destroy(vl_destroy_free);
  // With the keep flag the object is destroyed but its memory stays allocated, so one block more
  // than the baseline is live until it is freed by hand.
  borrowed->destroy(vl_destroy_free | vl_destroy_keep_block);
  EXPECT_EQ(memory->live_blocks, baseline + 1);
  vl_free(borrowed);

  // A failed copy of an owned block gives null and leaks nothing.
  auto* second = static_cast<uint8_t*>(vl_alloc(4));
  ASSERT_NE(second, nullptr);
  vl_memory_streamreader owner(second, 4, true);
  memory->fail_after = memory->allocations;
  EXPECT_EQ(owner.clone(), nullptr);
  // Cloning an owning reader allocates twice, the data first and then the object. Letting one
  // allocation through reaches the second failure, where the copied data has to be given back.
  memory->fail_after = memory->allocations + 1;  // the block copy succeeds, the reader not
  EXPECT_EQ(owner.clone(), nullptr);
  memory->fail_after = -1;

  // An owned block holding nothing is not shared by the clone (one free each).
  auto* empty_block = static_cast<uint8_t*>(vl_alloc(1));
  ASSERT_NE(empty_block, nullptr);
  // The size is 0 but there is a real block. If the clone took the same pointer as an owner, the
  // two destroy calls below would free it twice.
  auto* empty = vl_new<vl_memory_streamreader>(empty_block, 0, true);
  ASSERT_NE(empty, nullptr);
  vli_stream_reader* empty_copy = empty->clone();
  ASSERT_NE(empty_copy, nullptr);
  EXPECT_EQ(empty_copy->get_size(), 0);
  empty->destroy(vl_destroy_free);
  empty_copy->destroy(vl_destroy_free);
}

TEST_F(vl_stream_test, window_reads_stay_inside_the_window) {
  const std::vector<uint8_t> bytes = counting_bytes(200);
  vl_memory_streamreader base(bytes.data(), 200, false);
  // Window offset p stands for base offset 100 + p, with p from 0 to 5. The end is a valid
  // position, but unlike in the memory readers a position beyond it is refused.
  vl_sub_stream_reader window(&base, 100, 5);
  EXPECT_EQ(window.get_size(), 5);
  EXPECT_TRUE(window.set_position(5));
  EXPECT_FALSE(window.set_position(6));
  EXPECT_EQ(window.get_position(), 5);

  uint8_t out[8] = {};
  ASSERT_TRUE(window.read_block(2, out, 3));
  EXPECT_EQ(out[0], 102);
  EXPECT_EQ(out[2], 104);
  // The base has these bytes, but they lie outside the window.
  EXPECT_FALSE(window.read_block(3, out, 3));
  EXPECT_FALSE(window.read_block(5, out, 1));
  // Reading nothing at the very end succeeds; one byte there does not.
  EXPECT_TRUE(window.read_block(5, out, 0));
  EXPECT_FALSE(window.read_block(-1, out, 1));

  ASSERT_TRUE(window.set_position(0));
  ASSERT_TRUE(window.read(out, 4));
  EXPECT_EQ(out[3], 103);
  EXPECT_EQ(window.get_position(), 4);
  // Four bytes are used and one is left, so a read of two fails as a whole instead of giving the
  // last byte.
  EXPECT_FALSE(window.read(out, 2));
  EXPECT_EQ(window.get_position(), 4);
  ASSERT_TRUE(window.read(out, 1));
  EXPECT_EQ(out[0], 104);
  EXPECT_FALSE(window.read(out, 1));

  // A window reaching past its base fails where the base has no bytes.
  vl_sub_stream_reader tail(&base, 198, 5);
  EXPECT_TRUE(tail.read_block(0, out, 2));
  EXPECT_FALSE(tail.read_block(0, out, 3));
  EXPECT_EQ(tail.get_buffer(), nullptr);
  EXPECT_EQ(tail.clone(), nullptr);

  // Without a base the read has to fail, not follow the null pointer.
  vl_sub_stream_reader orphan(nullptr, 0, 5);
  EXPECT_FALSE(orphan.read(out, 1));
}

// ---- files

TEST_F(vl_file_stream_test, empty_file) {
  fs::path path = make_file("empty.pdf", "");
  vl_file_streamreader* reader = vl_file_streamreader_create(path.c_str());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_size(), 0);
  uint8_t byte = 0;
  EXPECT_FALSE(reader->read(&byte, 1));
  // Zero bytes can be read from an empty file, as from the other readers.
  EXPECT_TRUE(reader->read_block(0, &byte, 0));
  EXPECT_FALSE(reader->read_block(0, &byte, 1));
  reader->destroy(vl_destroy_free);

  EXPECT_EQ(vl_file_streamreader_create((dir / "missing.pdf").c_str()), nullptr);
  EXPECT_EQ(vl_file_streamreader_create(nullptr), nullptr);
  EXPECT_EQ(vl_file_streamreader_create_w(nullptr), nullptr);
  EXPECT_EQ(vl_file_streamreader_create_w(u""), nullptr);
}

TEST_F(vl_file_stream_test, reader_positions_blocks_close_and_reopen) {
  fs::path path = make_file("data.bin", "0123456789");
  vl_file_streamreader* reader = vl_file_streamreader_create(path.c_str());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_size(), 10);
  EXPECT_EQ(reader->get_position(), 0);
  EXPECT_EQ(reader->get_buffer(), nullptr);
  EXPECT_EQ(reader->clone(), nullptr);

  char out[12] = {};
  ASSERT_TRUE(reader->read(out, 3));
  EXPECT_STREQ(out, "012");
  // A block read moves the file position: the next read continues after it.
  ASSERT_TRUE(reader->read_block(6, out, 2));
  EXPECT_EQ(std::string(out, 2), "67");
  EXPECT_EQ(reader->get_position(), 8);
  // A read that cannot be satisfied leaves the position alone.
  EXPECT_FALSE(reader->read(out, 3));
  EXPECT_EQ(reader->get_position(), 8);
  ASSERT_TRUE(reader->read(out, 2));
  EXPECT_EQ(std::string(out, 2), "89");
  EXPECT_FALSE(reader->read_block(8, out, 3));
  EXPECT_FALSE(reader->read_block(-2, out, 1));
  EXPECT_FALSE(reader->set_position(-1));

  ASSERT_TRUE(reader->set_position(4));
  // Closing returns the position reached. A second call finds no file and gives -1, as
  // get_position does from then on.
  EXPECT_EQ(reader->close(), 4);
  EXPECT_EQ(reader->close(), -1);
  EXPECT_FALSE(reader->read(out, 1));
  EXPECT_EQ(reader->get_position(), -1);

  fs::path other = make_file("other.bin", "abcdef");
  // The second argument is the offset at which reading starts, so the first two bytes are skipped.
  ASSERT_TRUE(reader->reopen(other.c_str(), 2));
  EXPECT_EQ(reader->get_size(), 6);
  ASSERT_TRUE(reader->read(out, 2));
  EXPECT_EQ(std::string(out, 2), "cd");
  // A failed reopen does not fall back on the former file: the reader ends up with none.
  EXPECT_FALSE(reader->reopen((dir / "missing").c_str(), 0));
  EXPECT_EQ(reader->file, nullptr);
  EXPECT_FALSE(reader->reopen(other.c_str(), -3));  // seek fails: closed again
  EXPECT_EQ(reader->file, nullptr);
  reader->destroy(vl_destroy_free);
}

TEST_F(vl_file_stream_test, wide_paths_are_opened_as_utf8) {
  // "病例报告表.pdf": a path outside ASCII, as UTF-16.
  const std::u16string name = u"\u75c5\u4f8b\u62a5\u544a\u8868.pdf";
  // The file is created under the UTF-8 bytes of the name, so it is only found if the reader
  // converts the UTF-16 path to exactly these bytes.
  fs::path path = make_file("\xe7\x97\x85\xe4\xbe\x8b\xe6\x8a\xa5\xe5\x91\x8a\xe8\xa1\xa8.pdf", "wide");
  std::u16string full = std::u16string(dir.u16string()) + u"/" + name;

  vl_file_streamreader* reader = vl_file_streamreader_create_w(full.c_str());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->get_size(), 4);
  char out[4];
  ASSERT_TRUE(reader->read(out, 4));
  EXPECT_EQ(std::string(out, 4), "wide");
  ASSERT_TRUE(reader->reopen_w(full.c_str(), 1));
  ASSERT_TRUE(reader->read(out, 3));
  EXPECT_EQ(std::string(out, 3), "ide");
  reader->destroy(vl_destroy_free);
  (void)path;
}

TEST_F(vl_file_stream_test, files_of_two_gib_or_more_are_refused_at_open) {
  // Sizes are held in 32-bit signed integers. The first size is the largest that fits; the second
  // would turn negative, and the third would be cut to 5 and pass for a tiny file.
  const std::pair<off_t, bool> sizes[] = {{(off_t{1} << 31) - 1, true}, {off_t{1} << 31, false},
                                           {(off_t{1} << 32) + 5, false}};
  for (const auto& [size, accepted] : sizes) {
    fs::path path = dir / ("sparse_" + std::to_string(size));
    {
      std::ofstream(path, std::ios::binary).put('x');
    }
    std::error_code error;
    fs::resize_file(path, static_cast<uintmax_t>(size), error);  // sparse: no disk used
    if (error) GTEST_SKIP() << "cannot make a sparse file here: " << error.message();

    vl_file_streamreader* reader = vl_file_streamreader_create(path.c_str());
    EXPECT_EQ(reader != nullptr, accepted) << size;
    if (reader) {
      EXPECT_EQ(reader->get_size(), INT32_MAX);
      char byte = 0;
      EXPECT_TRUE(reader->read_block(INT32_MAX - 1, &byte, 1));
      // This offset is the size itself, one past the last byte. Adding the length to it would
      // overflow a 32-bit integer, so the range check must not be done that way.
      EXPECT_FALSE(reader->read_block(INT32_MAX, &byte, 1));
      reader->destroy(vl_destroy_free);
    }
    // Reopening is a second way to a file and has to apply the same limit.
    vl_file_streamreader reopened;
    EXPECT_EQ(reopened.reopen(path.c_str(), 0), accepted) << size;
    fs::remove(path);
  }
}

TEST_F(vl_file_stream_test, file_writer) {
  fs::path path = dir / "out.pdf";
  make_file("out.pdf", "old content that must go");
  vl_file_streamwriter* writer = vl_file_streamwriter_create(path.c_str());
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->get_size(), 0);  // truncated
  ASSERT_TRUE(writer->write("%PDF-1.7\n", 9));
  EXPECT_EQ(writer->get_position(), 9);
  // Offset 7 holds the 7 of "1.7", so the header becomes "%PDF-1.4".
  ASSERT_TRUE(writer->write_block(7, "4", 1));
  EXPECT_EQ(writer->get_position(), 9);  // block writes leave the position
  ASSERT_TRUE(writer->write("end", 3));
  EXPECT_EQ(writer->get_size(), 12);
  EXPECT_EQ(writer->get_position(), 12);
  // Moving back does not shorten the file; the size stays at what was written.
  ASSERT_TRUE(writer->set_position(0));
  EXPECT_EQ(writer->get_size(), 12);
  EXPECT_EQ(writer->get_position(), 0);
  EXPECT_FALSE(writer->write(nullptr, 2));
  EXPECT_FALSE(writer->write_block(-1, "x", 1));
  EXPECT_EQ(writer->flush(), 0);
  EXPECT_EQ(writer->get_buffer(), nullptr);
  EXPECT_EQ(writer->detach_buffer(), nullptr);
  // Read while the writer is still open: after the flush, the content must be visible to others.
  EXPECT_EQ(read_file(path), "%PDF-1.4\nend");
  writer->destroy(vl_destroy_free);
  EXPECT_EQ(read_file(path), "%PDF-1.4\nend");

  // Missing folders are not created for the caller.
  EXPECT_EQ(vl_file_streamwriter_create((dir / "no" / "such" / "dir.pdf").c_str()), nullptr);
  EXPECT_EQ(vl_file_streamwriter_create(nullptr), nullptr);
}

TEST_F(vl_stream_memory_test, file_writer_without_memory_leaves_the_file_alone) {
  fs::path dir = fs::temp_directory_path() / ("vl_stream_keep_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path path = dir / "keep.pdf";
  std::ofstream(path, std::ios::binary) << "precious";
  memory->fail_after = memory->allocations;
  // Opening for writing empties the file, so the writer's memory has to be obtained first. In the
  // opposite order a failed allocation would already have cost the old content.
  EXPECT_EQ(vl_file_streamwriter_create(path.c_str()), nullptr);
  EXPECT_EQ(vl_file_streamreader_create(path.c_str()), nullptr);
  memory->fail_after = -1;
  EXPECT_EQ(read_file(path), "precious");
  fs::remove_all(dir);
}
