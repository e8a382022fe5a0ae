#include <CLI/CLI.hpp>
#include <iostream>

#include "tool/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"linkinit: run, simulate and decode the link-initialisation module"};
  app.require_subcommand(1);
  linkinit::tool::AddRunCommand(app);
  linkinit::tool::AddSimulateCommand(app);
  linkinit::tool::AddDecodeCommand(app);
  linkinit::tool::AddHostBlockCommand(app);
  linkinit::tool::AddQemuCommand(app);
  linkinit::tool::AddBenchCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  } catch (const linkinit::tool::ExitStatus& e) {
    return e.status;
  } catch (const linkinit::tool::UsageError& e) {
    std::cerr << "linkinit: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
