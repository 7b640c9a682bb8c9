#pragma once
// The Field Group list in the control panel: the frame opens the images it sends, and the
// frame's seam for TWAIN images appends to it.
#include "imaging/ui/vis_fields.h"
#include "shell/app/app_seams.h"
#include "shell/document/tesk_view.h"

namespace tesk {

class CMainFrame;
class CTeskApp;

class FieldGroupLink : public FieldGroupHost, public IFieldGroup, public IFieldImages {
 public:
  FieldGroupLink(CTeskApp& app, CMainFrame& frame) : m_app(app), m_frame(frame) {}
  void SetList(CVisFields* list) { m_list = list; }

  // FieldGroupHost.
  int OpenFieldImage(std::unique_ptr<CImageHistory> history, int index) override;
  int OpenNewImage(std::unique_ptr<CImageHistory> history, const std::string& title) override;
  QString Text(uint32_t id) override;
  QString Caption() override;
  void ShowContextMenu(const QPoint& globalPos) override;

  // IFieldGroup.
  bool AppendImage(const CPlanarImage& image) override;
  bool AppendImageQuietly(const CPlanarImage& image, std::string* fullMessage) override;
  int ImageCount() const override;

  // IFieldImages: what the image views browse and compose.
  int Count() const override { return ImageCount(); }
  bool TransferColorPlanes(int i, CPlanarImage& target) override;
  bool GetCommonSize(int* width, int* height, int* channels) const override;
  CVisFields* List() override { return m_list; }

  // Prompts that show nothing (no modal boxes): messages go to the status bar.
  FieldGroupPrompts SilentPrompts();

 private:
  CTeskApp& m_app;
  CMainFrame& m_frame;
  CVisFields* m_list = nullptr;
};

}  // namespace tesk
