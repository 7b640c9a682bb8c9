// Multi-focus as the program runs it, for the benchmark to time as a whole process: the image
// files go into a Field Group, the worker composes them into the view's locked image (which
// receives the composite after every image) and the last composite is written to a file.
//   tesk_focus_stack_run [--draft] [--align N] OUT IN...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/fieldgroup/efi_job.h"
#include "imaging/fieldgroup/field_group_store.h"

int main(int argc, char** argv) {
  bool draft = false;
  int align = 0;
  int a = 1;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (std::strcmp(argv[a], "--draft") == 0) draft = true;
    else if (std::strcmp(argv[a], "--align") == 0 && a + 1 < argc) align = std::atoi(argv[++a]);
    else break;
  }
  if (argc - a < 3) {
    std::fprintf(stderr, "usage: %s [--draft] [--align N] OUT IN...\n", argv[0]);
    return 2;
  }
  const std::string out = argv[a];
  const std::vector<std::string> inputs(argv + a + 1, argv + argc);
  tesk::CFieldGroupStore store;
  for (const std::string& path : inputs) {
    tesk::CPlanarImage image;
    std::string error;
    if (!image.LoadWithFreeImage(path, &error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    // Room for every image with all its planes, sized by the first; the store's block is
    // committed only as images arrive.
    const int64_t megabytes = int64_t(inputs.size()) * int64_t(image.GetBlockSize()) / (1 << 20);
    if (!store.IsAllocated() &&
        !store.Allocate(static_cast<int>(inputs.size()), static_cast<int>(megabytes) + 1))
      return 1;
    if (store.Append(image) < 0) {
      std::fprintf(stderr, "%s: the Field Group is full\n", path.c_str());
      return 1;
    }
  }
  tesk::CPlanarImage view;
  if (auto first = store.GetImage(0)) view.Assign(*first);
  tesk::CLockedEfiTarget target(view);
  tesk::CStoreImageSource source(store);
  tesk::EFIJOBINFO job;
  job.fields = &source;
  job.target = &target;
  job.maxDisplacement = align;
  if ((draft ? tesk::ComposeFocusDraft : tesk::ComposeFocusPyramid)(&job) != 1) return 1;
  return view.SaveWithFreeImage(out) ? 0 : 1;
}
