// The dialogue as a user might first write it with iostreams and std::endl: the same texts,
// bad input skipped to the end of its line, the end of input taken as 0.
#include <iomanip>
#include <iostream>
#include <limits>

static bool read_float(float& value) {
  while (!(std::cin >> value)) {
    if (std::cin.eof()) return false;
    std::cin.clear();
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    std::cout << std::endl << " erro" << std::endl << std::endl;
  }
  return true;
}

int main() {
  float opcao = 1, n1, n2, n3, n4;
  std::cout << "calcular media testes" << std::endl << std::endl << std::endl;
  std::cout << "#######################" << std::endl << std::endl;
  std::cout << "insira opcao" << std::endl << std::endl;
  while (opcao != 0) {
    if (!read_float(opcao)) break;
    if (opcao == 1) {
      std::cout << std::endl << "insira valor" << std::endl << std::endl;
      if (!read_float(n1)) break;
      std::cout << std::endl << "insira valor" << std::endl << std::endl;
      if (!read_float(n2)) break;
      std::cout << std::endl << "insira valor" << std::endl << std::endl;
      if (!read_float(n3)) break;
      n4 = (n1 + n2 + n3) / 3;
      std::cout << std::endl << "resultado" << std::endl << std::endl;
      std::cout << std::fixed << std::setprecision(2) << n4 << std::endl << std::endl;
    } else if (opcao != 0) {
      std::cout << std::endl << " erro" << std::endl << std::endl;
    }
  }
  std::cout << std::endl << "obrigado volte sempre" << std::endl;
  return 0;
}
