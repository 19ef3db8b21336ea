/*
 * Checks the framework's strings, JSON values, id tables, vectors and renderer objects through one
 * replaceable allocator. The fixture installs RecordingAlloc, which logs each request and then
 * either refuses it, when failNext is set, or passes it on to Mem_AllocTagged. Tests read the log
 * to see whether a text took a block and how large it was, and set failNext just before the call
 * whose allocation has to fail. TearDown compares the block count with the one taken in SetUp, so
 * a block leaked by a test body fails that test as well.
 */
#include "media/model/live2d_framework.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "media/base/memory.h"

using namespace DiVod;

namespace {

struct Request {
  size_t size;
  std::string file;
  int line;
};
std::vector<Request> requests;
// One-shot: the request that finds it true clears it, so the request after it is served. Set it
// after the setup allocations are done, or it hits one of those instead.
bool failNext = false;

// Records each framework allocation; fails the next one when asked.
void* RecordingAlloc(size_t size, const char* file, int line) {
  // Logged before the failure check, so a refused request is counted too.
  requests.push_back({size, file, line});
  if (failNext) {
    failNext = false;
    return nullptr;
  }
  return Mem_AllocTagged(size, file, line);
}

class Live2DFramework : public testing::Test {
 protected:
  void SetUp() override {
    requests.clear();
    failNext = false;
    Live2D_SetFrameworkAllocator(RecordingAlloc);
    blocks_ = Mem_GetBlockCount();
  }
  void TearDown() override {
    // The singletons hold framework blocks, so they must go before the count is compared. Tests
    // that never created them pass through here too, so the release has to cope with none
    // existing.
    Live2D_ReleaseJsonSingletons();
    Live2D_SetFrameworkAllocator(nullptr);
    EXPECT_EQ(blocks_, Mem_GetBlockCount()) << "every framework block is given back";
  }
  int blocks_ = 0;
};

// The byte at index i is weighted by 31 to the power i, so the first byte has weight 1: "abc"
// gives 97 + 98 * 31 + 99 * 961 = 98274. The hash stored by the constructor and the one from the
// static function must agree.
TEST_F(Live2DFramework, HashesSumBytesByPowersOf31) {
  struct Case {
    const char* text;
    int hash;
  };
  for (const Case c : {Case{"abc", 98274}, Case{"", 0}, Case{"a", 97},
                       // Bytes count as signed: 0xE3 is -29.
                       Case{"\xE3", -29}, Case{"ab\xE3", 97 + 98 * 31 - 29 * 961}}) {
    SCOPED_TRACE(c.text);
    D_csmString s(c.text);
    EXPECT_EQ(c.hash, s.hash);
    EXPECT_EQ(c.hash, D_csmString::Hash(c.text, static_cast<int>(std::strlen(c.text))));
  }
}

// Pins the inline limit: 62 characters fit without a request, while 63 need a block of 64 bytes,
// the text plus its terminator.
TEST_F(Live2DFramework, ShortTextsStayInlineAndLongerOnesGetABlock) {
  const std::string inlineText(62, 'x');
  const std::string heapText(63, 'y');
  D_csmString shortOne(inlineText.c_str());
  EXPECT_EQ(nullptr, shortOne.textBlock);
  EXPECT_EQ(62, shortOne.length);
  EXPECT_EQ(inlineText, shortOne.Text());
  EXPECT_TRUE(requests.empty());
  D_csmString longOne(heapText.c_str());
  ASSERT_NE(nullptr, longOne.textBlock);
  EXPECT_EQ(heapText, longOne.Text());
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(64u, requests[0].size);
  EXPECT_EQ("ZoRuvUVovAded2UDivaru4", requests[0].file);
  EXPECT_EQ(1346, requests[0].line);
  // Copies are deep: each string frees its own block.
  D_csmString copy;
  copy = longOne;
  EXPECT_NE(longOne.textBlock, copy.textBlock);
  EXPECT_EQ(heapText, copy.Text());
  EXPECT_EQ(longOne.hash, copy.hash);
  // Going from a block back to inline text has to free the block; the count in TearDown would show
  // it left behind.
  copy = "";
  EXPECT_EQ(0, copy.length);
  EXPECT_EQ(0, copy.hash);
  EXPECT_STREQ("", copy.Text());
}

// When the block is refused, neither the old text "before" nor a length or hash of the new one may
// remain: the string has to read as a consistent empty one.
TEST_F(Live2DFramework, AFailedTextBlockLeavesAnEmptyString) {
  const std::string heapText(100, 'z');
  D_csmString s("before");
  failNext = true;
  s = heapText.c_str();
  EXPECT_EQ(0, s.length);
  EXPECT_EQ(0, s.hash);
  EXPECT_EQ(nullptr, s.textBlock);
  EXPECT_STREQ("", s.Text());
  EXPECT_TRUE(s.EqualsChars(""));
  failNext = true;
  // StoreText reports the refusal as -1, which the assignment above has no way to return.
  EXPECT_EQ(-1, s.StoreText(heapText.c_str(), 100));
  EXPECT_STREQ("", s.Text());
  EXPECT_EQ(0, s.StoreText(heapText.c_str(), 100)) << "a later request is served";
  EXPECT_EQ(heapText, s.Text());
}

TEST_F(Live2DFramework, ConvertedCopiesAreCachedAndDroppedWithTheText) {
  D_csmString s("abc");
  const char* narrow = s.NarrowText();
  ASSERT_NE(nullptr, narrow);
  EXPECT_STREQ("abc", narrow);
  EXPECT_EQ(narrow, s.NarrowText()) << "the second request returns the cache";
  ASSERT_NE(nullptr, s.WideText());
  EXPECT_STREQ(L"abc", s.WideText());
  EXPECT_TRUE(requests.empty()) << "short copies stay inline";
  const std::string longText(70, 'q');
  s = longText.c_str();
  // A new text must clear both ready flags, or the copies of "abc" would still be handed out.
  EXPECT_EQ(0, s.narrowReady);
  EXPECT_EQ(0, s.wideReady);
  EXPECT_EQ(longText, s.NarrowText());
  EXPECT_EQ(std::wstring(70, L'q'), s.WideText());
  // Request 0 is the text itself. The narrow copy takes 70 + 1 bytes and the wide one (70 + 1) * 2
  // = 142, as wchar_t has two bytes on Windows.
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ(1513, requests[1].line);
  EXPECT_EQ(71u, requests[1].size);
  EXPECT_EQ(1543, requests[2].line);
  EXPECT_EQ(142u, requests[2].size);
  D_csmString failing("abc");
  const std::string longer(80, 'r');
  failing = longer.c_str();
  // Set after the assignment, so the text block is served and the narrow copy is refused. The flag
  // is already cleared at the second call, so a null there means that no new attempt was made.
  failNext = true;
  EXPECT_EQ(nullptr, failing.NarrowText());
  EXPECT_EQ(nullptr, failing.NarrowText()) << "a failed copy stays null until the text changes";
  failing = "ok";
  EXPECT_STREQ("ok", failing.NarrowText());
}

TEST_F(Live2DFramework, SharedValuesAnswerAsTheirClasses) {
  Live2D_CreateJsonSingletons();
  Live2DJsonShared& shared = g_Live2DJsonShared;
  ASSERT_NE(nullptr, shared.trueValue);
  ASSERT_NE(nullptr, shared.falseValue);
  ASSERT_NE(nullptr, shared.errorValue);
  ASSERT_NE(nullptr, shared.nullValue);
  ASSERT_NE(nullptr, shared.keyList);
  for (const Request& r : requests) {
    // Requests carrying other line tags are passed over; the file tag is checked just for those
    // with 59.
    if (r.line != 59) continue;
    EXPECT_EQ("ZoRuvUVovAded2UDivaru4", r.file);
  }
  EXPECT_STREQ("true", shared.trueValue->TextUtf8(0, 0));
  EXPECT_STREQ("false", shared.falseValue->TextUtf8(0, 0));
  EXPECT_TRUE(shared.trueValue->AsBool(false));
  EXPECT_FALSE(shared.falseValue->AsBool(true));
  EXPECT_TRUE(shared.trueValue->EqualsBool(true));
  EXPECT_FALSE(shared.falseValue->EqualsBool(true));
  EXPECT_STREQ("D_JsonNullValue", shared.nullValue->TextUtf8(0, 0));
  EXPECT_TRUE(shared.nullValue->IsShared());
  EXPECT_TRUE(shared.nullValue->IsNullValue());
  EXPECT_TRUE(shared.errorValue->IsErrorValue());
  EXPECT_TRUE(shared.errorValue->IsStringValue());
  EXPECT_FALSE(shared.errorValue->IsNullValue());
  EXPECT_TRUE(shared.errorValue->IsShared());
  EXPECT_EQ(0, shared.keyList->size);
  EXPECT_EQ(nullptr, shared.keyList->data);

  // None of the four converts to a number, so each hands back the caller's default, and each
  // shares the one empty key list.
  D_JsonValue* values[] = {shared.trueValue, shared.falseValue, shared.errorValue, shared.nullValue};
  for (D_JsonValue* value : values) {
    EXPECT_EQ(7, value->AsInt(7));
    EXPECT_EQ(2.5f, value->AsFloat(2.5f));
    EXPECT_EQ(0, value->ElementCount());
    EXPECT_EQ(shared.keyList, value->KeyList());
    // The error value is left out because SetErrorText would replace its text, and "ERROR" is
    // expected right after the loop.
    if (value != shared.errorValue) {
      EXPECT_EQ(shared.errorValue, value->SetErrorText("ignored")) << "only the error takes the text";
    }
  }
  EXPECT_STREQ("ERROR", shared.errorValue->TextUtf8(0, 0));
  EXPECT_EQ(shared.errorValue, shared.nullValue->Element(3));
  EXPECT_EQ(shared.errorValue, shared.trueValue->ElementByKey(3));
  EXPECT_STREQ("ERROR", shared.errorValue->TextUtf8(0, 0)) << "slots 12 and 13 leave the text";
  // Unlike the two lookups above, this call also writes the mismatch message into the shared error
  // value, so the text is changed for whoever reads it next.
  EXPECT_EQ(shared.errorValue, shared.falseValue->ElementMismatch(0));
  EXPECT_STREQ("D_JsonError:type mismatch", shared.errorValue->TextUtf8(0, 0));
  EXPECT_STREQ("D_JsonError:type mismatch", shared.errorValue->TextNarrow(0, 0));
  EXPECT_STREQ(L"D_JsonError:type mismatch", shared.errorValue->TextWide(0, 0));
  EXPECT_EQ(shared.errorValue, shared.errorValue->SetErrorText("custom"));
  EXPECT_STREQ("custom", shared.errorValue->TextUtf8(0, 0));

  Live2D_ReleaseJsonSingletons();
  EXPECT_EQ(nullptr, shared.trueValue);
  EXPECT_EQ(nullptr, shared.errorValue);
  EXPECT_EQ(nullptr, shared.keyList);
  // A second release finds null pointers and must do nothing; TearDown adds a third.
  Live2D_ReleaseJsonSingletons();
}

// The refused request is the one for trueValue, the first made. Creation has to carry on past it,
// and the release in TearDown then meets a partly filled set.
TEST_F(Live2DFramework, AFailedSharedValueLeavesTheOthers) {
  failNext = true;
  Live2D_CreateJsonSingletons();
  EXPECT_EQ(nullptr, g_Live2DJsonShared.trueValue);
  EXPECT_NE(nullptr, g_Live2DJsonShared.falseValue);
  EXPECT_NE(nullptr, g_Live2DJsonShared.keyList);
  EXPECT_NE(nullptr, g_Live2DJsonShared.errorValue);
}

TEST_F(Live2DFramework, StringValuesCompareByLengthHashAndBytes) {
  D_JsonString value;
  value.text = "abc";
  struct Case {
    const char* other;
    bool equal;
  };
  // "abd" and "xbc" have the right length and differ in the last or first byte; "ab" is a matching
  // prefix that differs in length.
  for (const Case c : {Case{"abc", true}, Case{"abd", false}, Case{"ab", false}, Case{"xbc", false}}) {
    SCOPED_TRACE(c.other);
    const D_csmString other(c.other);
    EXPECT_EQ(c.equal, value.EqualsString(other));
    EXPECT_EQ(c.equal, value.EqualsChars(c.other));
  }
  D_JsonNullValue null;
  EXPECT_FALSE(null.EqualsString(D_csmString("abc")));
}

TEST_F(Live2DFramework, IdTablesFreeTheirIds) {
  D_CubismIdTable* empty = Live2D_CreateIdTable();
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, empty->count);
  // A fresh table has to be cleared up to this high index, not just in its first slots.
  EXPECT_EQ(nullptr, empty->ids[65535]);
  Live2D_DeleteIdTable(empty);

  D_CubismIdTable* table = Live2D_CreateIdTable();
  ASSERT_NE(nullptr, table);
  const std::string longName(90, 'n');
  // The table takes ownership of ids placed in framework blocks. One name stays inline and the
  // 90-character one has its own text block, so deletion must run the string destructors as well
  // as free the ids.
  for (const char* name : {"ParamAngleX", longName.c_str()}) {
    void* block = Live2D_FrameworkAlloc(sizeof(D_csmString), 59);
    table->ids[table->count++] = new (block) D_csmString(name);
  }
  // Adds a cached narrow copy in a further block, which deleting the table must free too.
  table->ids[1]->NarrowText();
  Live2D_DeleteIdTable(table);
  Live2D_DeleteIdTable(nullptr);

  failNext = true;
  EXPECT_EQ(nullptr, Live2D_CreateIdTable());
}

// Counts the destruction of framework objects.
int destroyed = 0;
struct CountedObject : D_FrameworkObject {
  ~CountedObject() override { ++destroyed; }
};

TEST_F(Live2DFramework, VectorsAndRendererObjectsAreReleased) {
  auto* strings =
      new (Live2D_FrameworkAlloc(sizeof(D_csmVector<D_csmString>), 59)) D_csmVector<D_csmString>();
  strings->data = static_cast<D_csmString*>(Live2D_FrameworkAlloc(2 * sizeof(D_csmString), 59));
  new (&strings->data[0]) D_csmString(std::string(70, 'a').c_str());
  new (&strings->data[1]) D_csmString("b");
  strings->size = 2;
  strings->capacity = 2;
  // Called directly because the object was built by placement new. It releases the elements and
  // the data array, including the block of the 70-character string; the vector's own block is
  // still the test's to free.
  strings->~D_csmVector<D_csmString>();
  EXPECT_EQ(nullptr, strings->data);
  EXPECT_EQ(0, strings->size);
  EXPECT_EQ(0, strings->capacity);
  Mem_Free(strings);

  auto* store =
      new (Live2D_FrameworkAlloc(sizeof(D_CubismRenderState_DiVod), 59)) D_CubismRenderState_DiVod();
  store->stored.data = static_cast<D_CubismRenderState_DiVod::Stored*>(
      Live2D_FrameworkAlloc(4 * sizeof(D_CubismRenderState_DiVod::Stored), 59));
  store->stored.size = 4;
  g_Live2DRenderStateStore = store;
  g_Live2DRendererObject = new (Live2D_FrameworkAlloc(sizeof(CountedObject), 59)) CountedObject();
  Live2D_ReleaseRenderer();
  EXPECT_EQ(nullptr, g_Live2DRenderStateStore);
  EXPECT_EQ(nullptr, g_Live2DRendererObject);
  EXPECT_EQ(1, destroyed);
  // With both globals null, neither this release nor deleting null may destroy anything, so the
  // counter stays at 1.
  Live2D_ReleaseRenderer();
  Live2D_DeleteFrameworkObject(nullptr);
  EXPECT_EQ(1, destroyed);
}

}  // namespace
