// The driver table of the one family this data source is built for: the build names the
// family (TESK_DS_WELK, TESK_DS_TARN or TESK_DS_QUOR) and links only its library.
#include "twain_source/ds_driver.h"

namespace tesk::twain {

const darv::DriverTable& BuildDriver() {
#if defined(TESK_DS_WELK)
  return darv::WelkDriver();
#elif defined(TESK_DS_TARN)
  return darv::TarnDriver();
#elif defined(TESK_DS_QUOR)
  return darv::QuorDriver();
#else
#error "the build names the family of the data source"
#endif
}

}  // namespace tesk::twain
