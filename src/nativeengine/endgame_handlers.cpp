#include "nativeengine/endgame_handlers.h"

namespace zeltomax {

namespace {

// The rows of one phase: material that no rule recognises keeps the general evaluation's value.
// The endgame rules of each phase take their place here.
std::int32_t Phase0(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase1(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase2(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase3(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase4(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase5(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase6(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase7(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase8(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }
std::int32_t Phase9(PlyRecord*, std::int32_t value, std::uint32_t, std::uint8_t, EvalScratch*) { return value; }

}  // namespace

const EndgameHandler EndgameHandlerTable[ENDGAME_HANDLER_MAX_PHASE + 1] = {Phase0, Phase1, Phase2, Phase3, Phase4,
                                                                           Phase5, Phase6, Phase7, Phase8, Phase9};

}  // namespace zeltomax
