#pragma once
// The cheap guesses the images store corrections to, in probe order and numbering (see
// numbering.h). The mask-driven guesses are split: the fixed rule here, the mask chosen by
// the generator. The weaker side's pawn (KRKP, KQKP) runs toward rank 1, the stronger
// side's (five-man files) toward rank 8.

namespace bitbase_gen {

bool precheck_krkp(const int* s);
bool precheck_kqkp(const int* s);
// KRKN without its mask: the knight beside its king is safe, a knight attacked is lost.
bool precheck_krkn_rule(const int* s);
// The five-man files' fixed part: true when the stronger side simply takes the weaker
// piece (king or pawn attacks it, or the two pieces face each other on an open line);
// false when the mask decides.
bool precheck_five_capture(const int* s, bool queens);

}  // namespace bitbase_gen
