#pragma once
// The application's option commands: Settings, Screen Gamma, Print Image Layout, Print
// Setup, JPEG Options, the camera's LUT (Apply, Reset, Define), Increments and the
// Flatfield and Unsharp options. The dialogs edit the application's settings groups; the
// LUT dialog lives as long as the application because it holds the camera.
#include <memory>

#include "shell/core/commands.h"

class QPrinter;

namespace tesk {

class CDlgLUT;
class CTeskApp;
class ICameraUser;

class OptionCommands {
 public:
  explicit OptionCommands(CTeskApp& app);
  ~OptionCommands();

  void Install(CommandMap& map);
  CDlgLUT& Lut() const { return *m_lut; }
  // What the camera users hand each new camera (or none) to.
  ICameraUser& LutUser() const { return *m_lutUser; }
  // The printer that Print Setup sets up and the views print on.
  QPrinter& Printer() const { return *m_printer; }

 private:
  CTeskApp& m_app;
  std::unique_ptr<CDlgLUT> m_lut;
  std::unique_ptr<ICameraUser> m_lutUser;
  std::unique_ptr<QPrinter> m_printer;
};

}  // namespace tesk
