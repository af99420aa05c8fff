#pragma once
// What a search tells the host: the depth, the root move being searched, statistics, the best
// line or the lines of a multi-line search, the root moves' scores and the history
// statistics, paced so that the first, shallow iterations send nothing. The search thread
// runs all of it except the history statistics, which the service thread sends.

#include <cstdint>

#include "engineapi/answer_records.h"
#include "nativeengine/ply_record.h"

namespace zeltomax {

class HistoryStatisticsRecord;

// ---- Words of the output (search thread only)

extern std::int32_t SelectiveDepthMax;  // the largest selective depth seen, at most 99
// Bit 0: a best line waits for the pacing rule; bit 1: send it regardless.
inline constexpr std::int32_t LINE_PENDING = 1, LINE_SEND_NOW = 2;
extern std::int32_t BestLinePending;
// Raw scores of the last and the first line kept in a multi-line search.
extern std::int32_t WorstLineScore;
extern std::int32_t BestLineScore;

// The search's best root move's score (search units) and its line: the best root move, then
// hash moves, ended by 0.
inline constexpr int PRINCIPAL_LINE_MOVES = 32;
extern std::int32_t BestScore;
extern EngineMove PrincipalLine[PRINCIPAL_LINE_MOVES];

// ---- Conversions

// A search score as the host reads it (hundredths of a pawn, or a mate distance); a score that
// is not a draw never shows as 0.
engineapi::ScoreRecord ToOutputScore(std::int32_t score);
void FillStatistics(engineapi::StatisticsRecord& record);
// The first index from IterationDepth at which the move path is still unset, when beyond the
// iteration's depth (then also the new SelectiveDepthMax); else 0.
std::int32_t SelectiveDepth();
// Milliseconds since SearchStartTick.
std::uint32_t SearchMilliseconds();
// A root move's score, halved when `afterMove`, the position it leads to, has occurred once
// before in the game within the reversible moves. The game's keys are the main search's; they
// stay put while it runs.
std::int32_t ScaleForRepetition(std::int32_t score, const PlyRecord& afterMove);
// The same on the search thread, whose record at ply 1 holds that position.
std::int32_t ScaleForRepetition(std::int32_t score);

// ---- Answers

void SendDepth();
void SendSearchStats();
void SendCurrentMove(EngineMove move);
void BuildBestLine();
void ReportBestLine();
void ReportMultiLine();
void WithdrawLine(EngineMove move);
void ReportRootScore(EngineMove move, EngineMove reply, std::int32_t score);
void FlushSearchOutput();
void SendFinalOutput();
// Search thread, as a request or a move-now pass starts: the HistoryTable cleared (under
// ServiceLock, which the service thread reads it under) and kept from now on.
void StartHistoryStatistics();
// Service thread, holding ServiceLock: the history table as shares per piece, colour, from and
// to square, in the record to send once the lock is let go; null when none is due.
const HistoryStatisticsRecord* PrepareHistoryStatistics();

}  // namespace zeltomax
