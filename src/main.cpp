#include "average.hpp"
#include "console.hpp"
#include "messages.hpp"

int main() {
  write_line(messages::title);
  write_text(messages::rule);
  write_line_end();
  write_line(messages::option_prompt);
  write_line_end();

  // Options come without a prompt after the first. The end of input leaves as 0 does.
  for (;;) {
    float opcao;
    const reply r = read_number(opcao);
    if (r == reply::end) break;
    if (r == reply::number && opcao == 1) {
      if (!average_of_three()) break;
    } else if (r == reply::number && opcao == 0) {
      break;
    } else {
      write_error_line();
    }
  }

  write_line_end();
  write_line(messages::farewell);
  close_output();
  return 0;
}
