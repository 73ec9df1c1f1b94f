#include "dialogue.hpp"

#include <bit>
#include <cstdint>

#include "average.hpp"
#include "fast_batch.hpp"
#include "messages.hpp"
#include "option.hpp"

int run_dialogue(const console_io& io) {
  start_console(io);
  write_text(messages::banner);

  // Options come without a prompt after the first. The end of input leaves as 0 does.
  // Steps the fast layer has asked the dialogue to take on its own, with no call to it (with
  // a call a step, the passes that never repeat took 1.01 to 1.02 times as long).
  std::size_t steps_alone = 0;
  for (;;) {
    if (steps_alone == 0) {
      steps_alone = take_batch();
    } else {
      --steps_alone;
    }
    float opcao;
    const reply r = read_number(opcao);
    if (r == reply::end) break;
    const option_choice choice = r == reply::number
                                     ? choose_option(std::bit_cast<std::uint32_t>(opcao))
                                     : option_choice::other;
    if (choice == option_choice::average) {
      if (!average_of_three()) break;
    } else if (choice == option_choice::leave) {
      break;
    } else {
      write_text(messages::error);
    }
  }

  write_text(messages::farewell);
  return finish_console();
}
