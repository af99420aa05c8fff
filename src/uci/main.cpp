// Zelto 17: start-up order lives here and nowhere else.
#include "chess/bitboard.h"
#include "chess/endgame.h"
#include "chess/king_patterns.h"
#include "chess/zobrist.h"
#include "platform/console.h"
#include "syzygy/tbprobe.h"
#include "uci/engine_name.h"
#include "uci/uci_loop.h"

int main(int argc, char** argv) {
  (void)argv;
  platform::write_lines(zelto::engineName(false) + "\n");
  zelto::init_bitboards();
  zelto::init_zobrist();
  zelto::init_endgames();
  zelto::init_king_patterns();
  zelto::tb_init("");
  if (argc != 1) {
    platform::write_lines("Usage: Zelto 17\n");
    return 0;
  }
  // An engine that cannot start its search thread has said so; its status tells the host too.
  return zelto::uciLoop() ? 0 : 1;
}
