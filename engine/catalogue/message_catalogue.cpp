#include "engine/catalogue/message_catalogue.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>


namespace {

constexpr MessageCatalogueRow kMessageRows[] = {
#include "engine/catalogue/message_rows.inc"
};

constexpr size_t LongestUtf8Text() {
  size_t longest = 0;
  for (const MessageCatalogueRow& row : kMessageRows) {
    longest = std::max(longest, std::char_traits<char>::length(row.keyUtf8));
    longest = std::max(longest, std::char_traits<char>::length(row.englishUtf8));
  }
  return longest;
}

constexpr size_t kLongestUtf8Text = LongestUtf8Text();

// Only 0 has the Japanese table; every other value reads the English one, so a
// stray language number from game data never blanks all messages.
int32_t TableLanguage(int32_t language) { return language == 0 ? 0 : 1; }

template <typename CharT>
const CharT* RowText(const MessageCatalogueRow& row, int32_t tableLanguage) {
  if constexpr (std::is_same_v<CharT, char>) {
    return tableLanguage == 0 ? row.keyUtf8 : row.englishUtf8;
  } else {
    return tableLanguage == 0 ? row.keyWide : row.englishWide;
  }
}

// One table per entry point, built for the language of the first call and
// rebuilt at the first call after the language changes. The texts point into
// the row constants, so a rebuild never invalidates a text handed out.
template <typename CharT>
struct MessageCatalogue {
  std::mutex lock;
  std::map<std::wstring_view, const CharT*, std::less<>> entries;
  int32_t builtLanguage = -1;

  const CharT* Find(std::wstring_view key) {
    const int32_t language = TableLanguage(MessageLanguage.load());
    std::lock_guard<std::mutex> guard(lock);
    if (builtLanguage != language) {
      Build(language);
    }
    const auto found = entries.find(key);
    return found == entries.end() ? nullptr : found->second;
  }

  void Build(int32_t language) {
    entries.clear();
    builtLanguage = language;
    for (const MessageCatalogueRow& row : kMessageRows) {
      entries.insert_or_assign(std::wstring_view(row.keyWide), RowText<CharT>(row, language));
    }
  }
};

template <typename CharT>
MessageCatalogue<CharT>& CatalogueFor() {
  static MessageCatalogue<CharT> catalogue;
  return catalogue;
}

// Each thread has its own ring, so the download worker's lookups never
// overwrite a text the main thread is still formatting with. Every slot holds
// the longest text, so a slot is never reallocated.
struct MessageResultRing {
  char slots[kMessageResultRingSize][kLongestUtf8Text + 1];
  int32_t position = 0;
};

thread_local MessageResultRing resultRing{};

}  // namespace

void SetMessageLanguage(int32_t language) { MessageLanguage.store(language); }

int32_t GetMessageLanguage() { return MessageLanguage.load(); }

const char* GetMessageText(std::wstring_view key) {
  const char* text = CatalogueFor<char>().Find(key);
  if (text == nullptr) {
    return kMessageErrorText;
  }
  MessageResultRing& ring = resultRing;
  ring.position = (ring.position + 1) % kMessageResultRingSize;
  char* slot = ring.slots[ring.position];
  std::char_traits<char>::copy(slot, text, std::char_traits<char>::length(text) + 1);
  return slot;
}

const char* GetMessageText(std::string_view utf8Key) {
  static const std::map<std::string_view, std::wstring_view, std::less<>> wideKeys = [] {
    std::map<std::string_view, std::wstring_view, std::less<>> keys;
    for (const MessageCatalogueRow& row : kMessageRows) {
      keys.emplace(row.keyUtf8, row.keyWide);
    }
    return keys;
  }();
  const auto found = wideKeys.find(utf8Key);
  return found == wideKeys.end() ? kMessageErrorText : GetMessageText(found->second);
}

const wchar_t* GetMessageTextW(std::wstring_view key) {
  const wchar_t* text = CatalogueFor<wchar_t>().Find(key);
  return text == nullptr ? kMessageErrorTextW : text;
}

std::span<const MessageCatalogueRow> GetMessageCatalogueRows() { return kMessageRows; }
