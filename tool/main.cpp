#include <CLI/CLI.hpp>
#include <iostream>

#include "tool/commands.h"

int main(int argc, char** argv) try {
  CLI::App app{"linkinit: run, simulate and decode the link-initialisation module"};
  app.require_subcommand(1);
  linkinit::tool::AddRunCommand(app);
  linkinit::tool::AddDecodeCommand(app);
  linkinit::tool::AddHostBlockCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  } catch (const linkinit::tool::UsageError& e) {
    std::cerr << "linkinit: " << e.what() << "\n";
    return 2;
  }
  return 0;
} catch (const std::exception& e) {
  // Not the user's doing (out of memory, a failing library call): still one line.
  std::cerr << "linkinit: internal error: " << e.what() << "\n";
  return 1;
}
