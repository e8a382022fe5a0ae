/*
 * Builds the command line from the verbs' Add functions, parses it and turns the outcome into the
 * exit status. Verbs go onto the one app before the parse, and their failures come back through it
 * as exceptions. UsageError ends with 2, ExitStatus with its own number, and other standard
 * exceptions reach the outer handler.
 */
#include <CLI/CLI.hpp>
#include <iostream>

#include "linkinit_version.h"
#include "tool/commands.h"

int main(int argc, char** argv) try {
  CLI::App app{"linkinit: run, simulate and decode the link-initialisation module"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("linkinit ") + LINKINIT_VERSION + " (git " +
                                        LINKINIT_GIT_HASH + ")");
  app.footer(
      "Exit status: 0 done (simulate: the platform came up; postcodes: the board went as the "
      "model says; qemu: no difference); 1 the platform did not come up (simulate), the board "
      "parts from the model (postcodes with its inputs), a difference (qemu) or an internal "
      "error; 2 a usage error or a scenario, image, capture, log or file that cannot be read or "
      "is invalid (one line on stderr); 130 a sweep cut short by Ctrl-C (its finished rows kept).");
  linkinit::tool::AddRunCommand(app);
  linkinit::tool::AddSimulateCommand(app);
  linkinit::tool::AddDecodeCommand(app);
  linkinit::tool::AddHostBlockCommand(app);
  linkinit::tool::AddQemuCommand(app);
  linkinit::tool::AddBenchCommand(app);
  linkinit::tool::AddImportCommand(app);
  linkinit::tool::AddPostcodesCommand(app);
  linkinit::tool::AddSweepCommand(app);
  try {
    // Help and version requests derive from CLI::ParseError, so their handlers must come first;
    // behind it, --help would print an error and end with 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A first word that names no verb would otherwise read "a subcommand is required".
    const bool unknown_verb = app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-';
    // With `linkinit foo` no subcommand was parsed and the word has no dash, so foo is named;
    // `linkinit --foo` keeps the library's message.
    std::cerr << "linkinit: "
              << (unknown_verb ? "unknown verb '" + std::string(argv[1]) + "'" : e.what())
              << " (see --help)\n";
    return 2;
  } catch (const linkinit::tool::ExitStatus& e) {
    // ExitStatus is no std::exception, so the outer handler would not catch it.
    return e.status;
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
