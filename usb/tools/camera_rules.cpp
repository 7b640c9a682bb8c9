// Writes the cameras' udev rules from the camera table, so that the rules and the table
// never disagree and each rule is the one the back end tells a user to add.
//   tesk_camera_rules <usb_cameras.txt> <rules template> <rules file>
// The template's line @TESK_CAMERA_RULES@ becomes one rule per camera of the table.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "usb/camera_table.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <camera table> <rules template> <rules file>\n", argv[0]);
    return 2;
  }
  tesk::usb::CameraTable table;
  std::vector<std::string> problems;
  if (!table.AddFile(argv[1], &problems)) problems.push_back(std::string(argv[1]) + ": not found");
  // A line the back end would skip must not be skipped silently here either.
  for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
  if (!problems.empty()) return 1;
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
    return 1;
  }
  const std::string marker = "@TESK_CAMERA_RULES@\n";
  std::string rules = text.str();
  const size_t at = rules.find(marker);
  if (at == std::string::npos) {
    std::fprintf(stderr, "%s: no line %s", argv[2], marker.c_str());
    return 1;
  }
  rules.replace(at, marker.size(), tesk::usb::RulesText(table, ""));
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << rules;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[3]);
    return 1;
  }
  return 0;
}
