/*
 * Registers the option commands on the frame's command map. Most commands open a modal dialog over
 * one settings group through ShowOption. The LUT dialog is made once, without a parent, and kept
 * for the object's lifetime, and LutCameraUser forwards each new camera to it. The printer is also
 * kept, so Print Setup's choices persist for the views. The handlers capture the application or
 * this by reference, so this object must outlive the command map's use of them.
 */
#include "shell/app/option_commands.h"

#include <QPageSetupDialog>
#include <QPrinter>

#include "shell/app/app_seams.h"
#include "shell/app/main_frame.h"
#include "shell/app/screen_gamma.h"
#include "shell/app/tesk_app.h"
#include "shell/core/command_ids.h"
#include "shell/dialogs/dlg_gamma_screen.h"
#include "shell/dialogs/dlg_lut.h"
#include "shell/dialogs/option_dialogs.h"

namespace tesk {

namespace {

constexpr uint32_t ID_PRINT_SETUP = 57606;
constexpr uint32_t ID_HELP_SETTINGS = 32971;
constexpr uint32_t ID_SCREEN_GAMMA = 32979;
constexpr uint32_t ID_PRINT_LAYOUT = 32875;
constexpr uint32_t ID_JPEG_OPTIONS = 33028;
constexpr uint32_t ID_INCREMENTS = 32972;
constexpr uint32_t ID_FLATFIELD_OPTIONS = 32973;
constexpr uint32_t ID_UNSHARP_OPTIONS = 32974;
constexpr uint32_t ID_PANORAMA_OPTIONS = 33050;

class LutCameraUser : public ICameraUser {
 public:
  // Holds the LUT dialog by reference. The member order in the header creates m_lut before
  // m_lutUser and destroys it after.
  explicit LutCameraUser(CDlgLUT& lut) : m_lut(lut) {}
  void AttachCamera(CEzUsbCamera* camera) override { m_lut.AttachCamera(camera); }

 private:
  CDlgLUT& m_lut;
};

// The display's ramp as the program holds it (made at start-up).
class AppRamp : public IScreenRamp {
 public:
  explicit AppRamp(CTeskApp& app) : m_app(app) {}
  bool Apply(int percent) override { return m_app.Gamma().Apply(percent); }

 private:
  CTeskApp& m_app;
};

// A modal option dialog over one of the application's groups, localised, over the main frame.
template <typename Dialog, typename Group>
void ShowOption(CTeskApp& app, Group SettingsGroups::*group) {
  // The member pointer picks the settings group, so one template serves every group-bound option
  // dialog.
  Dialog dialog(app.m_groups.*group, &app.Lang(), app.MainFrame());
  dialog.DoModal();
}

}  // namespace

OptionCommands::OptionCommands(CTeskApp& app)
    : m_app(app),
      m_lut(std::make_unique<CDlgLUT>(app.m_groups.lut, nullptr)),
      m_lutUser(std::make_unique<LutCameraUser>(*m_lut)),
      m_printer(std::make_unique<QPrinter>()) {}

// Defined here, where CDlgLUT and ICameraUser are complete types, as the unique_ptr members
// require.
OptionCommands::~OptionCommands() = default;

void OptionCommands::Install(CommandMap& m) {
  CTeskApp& app = m_app;
  // The image writer reads the JPEG group's choice at every save; the other groups are read
  // where they are used.
  m.On(ID_HELP_SETTINGS, [&app](uint32_t) { ShowOption<CDlgSettings>(app, &SettingsGroups::system); });
  m.On(ID_PRINT_LAYOUT, [&app](uint32_t) { ShowOption<CDlgOptionPrint>(app, &SettingsGroups::print); });
  m.On(ID_JPEG_OPTIONS, [&app](uint32_t) { ShowOption<CDlgJPEG>(app, &SettingsGroups::jpeg); });
  m.On(ID_INCREMENTS, [&app](uint32_t) { ShowOption<CDlgIncr>(app, &SettingsGroups::increment); });
  m.On(ID_FLATFIELD_OPTIONS, [&app](uint32_t) { ShowOption<CDlgFlat>(app, &SettingsGroups::flatfield); });
  m.On(ID_UNSHARP_OPTIONS, [&app](uint32_t) { ShowOption<CDlgUnsharp>(app, &SettingsGroups::unsharp); });
  m.On(ID_PANORAMA_OPTIONS, [&app](uint32_t) { ShowOption<COptionPano>(app, &SettingsGroups::pano); });
  m.On(ID_SCREEN_GAMMA, [&app](uint32_t) {
    // The ramp lives only as long as this dialog, on the handler's stack.
    AppRamp ramp(app);
    CDlgGammaScreen dialog(&ramp, &app.Lang(), app.MainFrame());
    // If the dialog rejects the stored gamma, nothing is shown; the stored value changes only on
    // OK.
    if (!dialog.SetGamma(app.m_groups.system.m_nScreenGamma)) return;
    if (dialog.DoModal() == QDialog::Accepted) app.m_groups.system.m_nScreenGamma = dialog.GetGamma();
  });
  m.On(ID_PRINT_SETUP, [this](uint32_t) {
    QPageSetupDialog dialog(m_printer.get(), m_app.MainFrame());
    dialog.exec();
  });
  m.On(ID_LUT_APPLY, [this](uint32_t) {
    // Toggles the LUT; without a camera, the command does nothing.
    if (m_app.Camera()) m_lut->Apply(!m_lut->IsApplied());
  });
  m.OnUpdate(ID_LUT_APPLY, [this](CmdUI& ui) {
    // Without a camera, the menu item is disabled and unchecked, matching the handler above.
    ui.Enable(m_app.Camera() != nullptr);
    ui.SetCheck(m_app.Camera() != nullptr && m_lut->IsApplied());
  });
  m.On(ID_LUT_RESET, [this](uint32_t) { m_lut->Reset(); });
  m.On(ID_LUT_DEFINE, [this](uint32_t) {
    // The language is set at each opening, because the kept dialog outlives language changes.
    m_lut->SetLanguage(&m_app.Lang());
    // After OK, Apply is called with the current on/off state, so an applied LUT is applied again
    // with the edited values.
    if (m_lut->DoModal() == QDialog::Accepted) m_lut->Apply(m_lut->IsApplied());
  });
}

}  // namespace tesk
