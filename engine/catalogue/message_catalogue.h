#pragma once

// The message catalogue: every text the engine shows, logs or writes for the
// user is written in the engine as its Japanese literal, which is both the
// message and its key. The catalogue gives back that text in the current
// message language: the key itself in Japanese, its English form in English.
// An unknown key gives "<ERROR STRING>" in every language.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The language of every lookup: 0 Japanese, 1 English. Start-up, the basic
// game data and save data set it; the catalogue reads it at every call.
// Any value other than 0 is looked up as English (the basic game data may hold
// other numbers), while the stored value stays as it was set.
extern std::atomic<int32_t> MessageLanguage;

void SetMessageLanguage(int32_t language);
int32_t GetMessageLanguage();

// The UTF-8 text of the message named by its wide Japanese key. The result is
// a slot of a ring of kMessageResultRingSize per thread: it stays valid while
// the calling thread makes kMessageResultRingSize - 1 more lookups that find
// their keys, so one formatting call may use up to that many results. Absent
// keys give the "<ERROR STRING>" constant, which is valid for ever and does not
// move the ring.
const char* GetMessageText(std::wstring_view key);

// The same lookup for a key the caller holds as UTF-8.
const char* GetMessageText(std::string_view utf8Key);

// The wide text of the message named by its Japanese key, for direct Win32
// calls. The result is never freed or overwritten.
const wchar_t* GetMessageTextW(std::wstring_view key);

inline constexpr int kMessageResultRingSize = 30;
inline constexpr char kMessageErrorText[] = "<ERROR STRING>";
inline constexpr wchar_t kMessageErrorTextW[] = L"<ERROR STRING>";

// One row of the catalogue: the key and its English text, each as UTF-8 and as
// UTF-16, so no text is converted at run time.
struct MessageCatalogueRow {
  const char* keyUtf8;
  const wchar_t* keyWide;
  const char* englishUtf8;
  const wchar_t* englishWide;
};

// Every row in table order.
std::span<const MessageCatalogueRow> GetMessageCatalogueRows();
