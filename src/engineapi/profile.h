#pragma once
// What differs between the two libraries built on this framework, fixed when the
// framework is compiled: the problem solver (x86-64) or the chess engine (32-bit x86).
// The build defines exactly one of ZELTO_ENGINEAPI_SOLVER and ZELTO_ENGINEAPI_CHESS_ENGINE.

#include <cstdint>

namespace engineapi::profile {

#if defined(ZELTO_ENGINEAPI_SOLVER) == defined(ZELTO_ENGINEAPI_CHESS_ENGINE)
#error "define exactly one of ZELTO_ENGINEAPI_SOLVER and ZELTO_ENGINEAPI_CHESS_ENGINE"
#endif

#if defined(ZELTO_ENGINEAPI_SOLVER)
inline constexpr bool IS_SOLVER = true;
// Bytes of a function address in a `CallbackRecord`.
inline constexpr int CALLBACK_ADDRESS_BYTES = 8;
inline constexpr std::int32_t MAX_STRING_LENGTH = 0xffffef;
// Received texts are tested for UTF-8 and flagged.
inline constexpr bool DETECT_UTF8 = true;
inline constexpr bool STATUS_HAS_TEXT = true;
inline constexpr int SETTING_RECORDS = 3;
// A `ScoreRecord` carries the wins, draws and losses counts after its first three values.
inline constexpr bool SCORE_HAS_COUNTS = true;
// The engines folder ends in this marker (matched without regard to case).
inline constexpr char ENGINES_MARKER[] = "/engines.x64/";
inline constexpr std::uint64_t DESCRIPTION_WORD1 = 0x0f000000;
inline constexpr std::uint64_t DESCRIPTION_WORD2 = 0xc5f;
inline constexpr std::int32_t DESCRIPTION_VALUE2 = 2500;
inline constexpr std::int32_t DESCRIPTION_VALUES_3_TO_5[3] = {0, 0, 0};
#else
inline constexpr bool IS_SOLVER = false;
inline constexpr int CALLBACK_ADDRESS_BYTES = 4;
inline constexpr std::int32_t MAX_STRING_LENGTH = 0x6ffef;
inline constexpr bool DETECT_UTF8 = false;
inline constexpr bool STATUS_HAS_TEXT = false;
inline constexpr int SETTING_RECORDS = 2;
inline constexpr bool SCORE_HAS_COUNTS = false;
inline constexpr char ENGINES_MARKER[] = "/engines/";
inline constexpr std::uint64_t DESCRIPTION_WORD1 = 0;
inline constexpr std::uint64_t DESCRIPTION_WORD2 = 0x3dd5b;
inline constexpr std::int32_t DESCRIPTION_VALUE2 = 2750;
// Resource numbers of the library's three logo bitmaps.
inline constexpr std::int32_t DESCRIPTION_VALUES_3_TO_5[3] = {102, 103, 104};
#endif

}  // namespace engineapi::profile
