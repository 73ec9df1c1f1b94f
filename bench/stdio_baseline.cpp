// The dialogue as a user might first write it with scanf and printf: the same texts, bad
// input skipped to the end of its line, the end of input taken as 0.
#include <cstdio>

static int read_float(float* value) {
  for (;;) {
    const int got = std::scanf("%f", value);
    if (got == 1) return 1;
    if (got == EOF) return 0;
    std::scanf("%*[^\n]");
    std::printf("\n erro\n\n");
  }
}

int main() {
  float opcao = 1, n1, n2, n3, n4;
  std::printf("calcular media testes\n\n\n#######################\n\ninsira opcao\n\n");
  while (opcao != 0) {
    if (!read_float(&opcao)) break;
    if (opcao == 1) {
      std::printf("\ninsira valor\n\n");
      if (!read_float(&n1)) break;
      std::printf("\ninsira valor\n\n");
      if (!read_float(&n2)) break;
      std::printf("\ninsira valor\n\n");
      if (!read_float(&n3)) break;
      n4 = (n1 + n2 + n3) / 3;
      std::printf("\nresultado\n\n%.2f\n\n", n4);
    } else if (opcao != 0) {
      std::printf("\n erro\n\n");
    }
  }
  std::printf("\nobrigado volte sempre\n");
  return 0;
}
