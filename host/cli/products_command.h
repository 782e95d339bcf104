// `fmlhost products [--products FILE]`: the product table --product reads,
// one product a line, with the table's own notes (the date of its figures).
#pragma once

#include <ostream>
#include <string>

#include "products.h"

namespace CLI {
class App;
}

namespace fmlhost {

struct ProductsCommandLine {
  CLI::App* App = nullptr;
  std::string Products;  // empty: the table shipped beside fmlhost
};

void AddProductsCommand(CLI::App* app, ProductsCommandLine* line);
// After parsing: prints the table to `out`, or the error to `err`; the exit status.
int RunProductsCommand(const ProductsCommandLine& line, std::ostream& out, std::ostream& err);

// The listing of `table`.
std::string FormatProductTable(const ProductTable& table);

}  // namespace fmlhost
