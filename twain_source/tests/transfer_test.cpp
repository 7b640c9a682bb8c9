// The three transfers, checked pixel for pixel against the scripted camera's frames, and
// the image information that precedes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "platform/testing/temp_dir.h"
#include "twain_source/tests/ds_harness.h"

namespace tesk::twain::testing {
namespace {

// Pixel (x, top) of what the application sees, top row first: the frame's rows read
// bottom-up, as the preview shows them, so the top is the driver's last row.
void Expected(int frame, int x, int top, int height, uint8_t bgr[3]) {
  // The driver's row index counts the other way from the application's: in a 7-row frame, top 0
  // reads driver row 6 and top 6 reads driver row 0.
  tesk_scripted_pixel(frame, x, height - 1 - top, bgr);
}

TEST(TwainNativeTransfer, HandsOverABottomUpBitmapOfTheCapture) {
  DsHarness h;
  h.ToState(6);
  TW_IMAGEINFO info{};
  // The image information is asked for in state 6, before any transfer, and must describe the same
  // image the native transfer then hands over.
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  // 254 per inch is 254 / 0.0254 = 10000 per metre, which is the figure the bitmap header must
  // carry further down.
  EXPECT_DOUBLE_EQ(FromFix32(info.XResolution), 254.0);
  EXPECT_DOUBLE_EQ(FromFix32(info.YResolution), 254.0);
  EXPECT_EQ(info.ImageWidth, TESK_SCRIPTED_WIDTH);
  EXPECT_EQ(info.ImageLength, TESK_SCRIPTED_HEIGHT);
  EXPECT_EQ(info.SamplesPerPixel, 3);
  EXPECT_EQ(info.BitsPerSample[0], 8);
  EXPECT_EQ(info.BitsPerSample[2], 8);
  // Only three samples are in use, so the fourth entry of the per-sample array stays zero.
  EXPECT_EQ(info.BitsPerSample[3], 0);
  EXPECT_EQ(info.BitsPerPixel, 24);
  EXPECT_EQ(info.PixelType, TWPT_RGB);
  EXPECT_EQ(info.Planar, 0);

  TW_HANDLE handle = nullptr;
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  ASSERT_NE(handle, nullptr);
  // The handle is locked only long enough to read the header and pixels, then unlocked and freed
  // at the end of this block.
  const auto* dib = static_cast<const uint8_t*>(DefaultMemory().lock(handle));
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, dib, sizeof hdr);
  EXPECT_EQ(hdr.biSize, 40u);
  EXPECT_EQ(hdr.biWidth, TESK_SCRIPTED_WIDTH);
  EXPECT_EQ(hdr.biHeight, TESK_SCRIPTED_HEIGHT);  // positive: bottom-up
  EXPECT_EQ(hdr.biBitCount, 24);
  EXPECT_EQ(hdr.biXPelsPerMeter, 10000);
  EXPECT_EQ(hdr.biYPelsPerMeter, 10000);
  EXPECT_EQ(hdr.biClrUsed, 0u);
  // Rows of a 24-bit bitmap are padded to whole 4-byte words, so biSizeImage is the padded stride
  // times the height, not width times 3 times the height.
  const int64_t stride = DibRowStride(TESK_SCRIPTED_WIDTH, 24);
  EXPECT_EQ(hdr.biSizeImage, stride * TESK_SCRIPTED_HEIGHT);
  int wrong = 0;
  for (int top = 0; top < TESK_SCRIPTED_HEIGHT; ++top) {
    // Bottom-up storage puts the application's top row last, so stored row j holds driver row j;
    // pixels are compared as BGR, the bitmap's own order, with Expected's bytes.
    const uint8_t* row = dib + 40 + (TESK_SCRIPTED_HEIGHT - 1 - top) * stride;  // no colour table
    for (int x = 0; x < TESK_SCRIPTED_WIDTH; ++x) {
      uint8_t bgr[3];
      Expected(0, x, top, TESK_SCRIPTED_HEIGHT, bgr);
      wrong += std::memcmp(row + x * 3, bgr, 3) != 0;
    }
  }
  EXPECT_EQ(wrong, 0);
  DefaultMemory().unlock(handle);
  DefaultMemory().free(handle);  // the application's to free: the source keeps nothing of it
  // Freeing the bitmap does not end the transfer: the source waits in state 7 until the
  // application sends MSG_ENDXFER.
  EXPECT_EQ(h.ds->state(), 7);
  TW_PENDINGXFERS p{};
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  // Ending the only pending transfer leaves nothing queued, so the source drops to state 5 rather
  // than 6.
  EXPECT_EQ(h.ds->state(), 5);

  // The next capture is the camera's next frame.
  ASSERT_TRUE(h.ds->Capture());
  // Capture has put the source back in state 6, so the same native transfer can run again on the
  // reused handle variable.
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  dib = static_cast<const uint8_t*>(DefaultMemory().lock(handle));
  uint8_t bgr[3];
  Expected(1, 0, 0, TESK_SCRIPTED_HEIGHT, bgr);
  // Only the first pixel of the top row, stored last, is checked, which is enough to tell frame 1
  // from frame 0.
  EXPECT_EQ(0, std::memcmp(dib + 40 + (TESK_SCRIPTED_HEIGHT - 1) * stride, bgr, 3));
  DefaultMemory().free(handle);
}

TEST(TwainMemoryTransfer, StripsCarryWholeRowsTopFirstAsRedGreenBlue) {
  // A 5 x 7 image: rows of 15 bytes padded to 16.
  struct Case {
    const char* name;
    std::vector<uint32_t> buffers;  // one buffer size per call
    std::vector<int> rows;          // rows each call returns
    std::vector<TW_UINT16> rcs;
  };
  // Each case lists per call the buffer length, the rows expected back and the return code; the
  // rows add up to 7 in every case.
  const Case cases[] = {
      {"one row per strip", std::vector<uint32_t>(7, 16), {1, 1, 1, 1, 1, 1, 1},
       {TWRC_SUCCESS, TWRC_SUCCESS, TWRC_SUCCESS, TWRC_SUCCESS, TWRC_SUCCESS, TWRC_SUCCESS, TWRC_XFERDONE}},
      {"three rows per strip", {50, 50, 50}, {3, 3, 1}, {TWRC_SUCCESS, TWRC_SUCCESS, TWRC_XFERDONE}},
      {"the whole image at once", {1 << 16}, {7}, {TWRC_XFERDONE}},
      {"a buffer short of one row, then a large one", {15, 1 << 16}, {0, 7},
       {TWRC_SUCCESS, TWRC_XFERDONE}},
  };
  for (const auto& c : cases) {
    // Every case runs twice: once with a plain pointer the application owns and once with a handle
    // from the default allocator.
    for (bool handle : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (handle ? ", handle" : ", pointer"));
      DsHarness h;
      h.camera->width = 5;
      h.camera->height = 7;
      h.ToState(6);
      int top = 0;
      for (size_t call = 0; call < c.buffers.size(); ++call) {
        TW_IMAGEMEMXFER mx{};
        // The pointer buffer is filled with 0xEE beforehand, so zeros left unwritten by the source
        // would not match the expected pixels.
        std::vector<uint8_t> plain(c.buffers[call], 0xEE);
        TW_HANDLE block = nullptr;
        if (handle) {
          block = DefaultMemory().allocate(c.buffers[call]);
          mx.Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
          mx.Memory.TheMem = block;
        } else {
          mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
          mx.Memory.TheMem = plain.data();
        }
        mx.Memory.Length = c.buffers[call];
        // Every call, including the last, leaves the source in state 7; only MSG_ENDXFER below
        // moves it on.
        EXPECT_EQ(h.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx), c.rcs[call]);
        // Unary plus below: packed members are compared by value.
        EXPECT_EQ(h.ds->state(), 7);
        EXPECT_EQ(+mx.Rows, static_cast<TW_UINT32>(c.rows[call]));
        // YOffset must equal the sum of rows returned by earlier calls, which is tracked in top.
        EXPECT_EQ(+mx.YOffset, static_cast<TW_UINT32>(top));
        EXPECT_EQ(+mx.Columns, 5u);
        EXPECT_EQ(+mx.BytesPerRow, 16u);
        // BytesWritten counts the padding too: 16 bytes for each row in the strip.
        EXPECT_EQ(+mx.BytesWritten, 16u * mx.Rows);
        const uint8_t* mem = handle ? static_cast<uint8_t*>(block) : plain.data();
        for (TW_UINT32 r = 0; r < mx.Rows; ++r)
          for (int x = 0; x < 5; ++x) {
            uint8_t bgr[3];
            Expected(0, x, top + static_cast<int>(r), 7, bgr);
            const uint8_t* px = mem + r * 16 + x * 3;
            // Memory strips are RGB while Expected gives BGR, so the first and third bytes are
            // compared crosswise.
            EXPECT_EQ(px[0], bgr[2]);
            EXPECT_EQ(px[1], bgr[1]);
            EXPECT_EQ(px[2], bgr[0]);
          }
        top += static_cast<int>(mx.Rows);
        // With TWMF_APPOWNS the block stays the application's to release, one per call.
        if (block) DefaultMemory().free(block);
      }
      EXPECT_EQ(top, 7);
      TW_PENDINGXFERS p{};
      ASSERT_EQ(h.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
      // Count 0 means no other image waits, which is why the state falls to 5.
      EXPECT_EQ(p.Count, 0);
      EXPECT_EQ(h.ds->state(), 5);
    }
  }
}

TEST(TwainMemoryTransfer, ABufferWithoutMemoryIsRefused) {
  DsHarness h;
  h.ToState(6);
  TW_IMAGEMEMXFER mx{};
  mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
  // A length with no TheMem set is refused with TWCC_BADVALUE, and the source stays in state 6 so
  // a proper buffer can still be offered.
  mx.Memory.Length = 4096;
  EXPECT_EQ(h.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_BADVALUE);
  EXPECT_EQ(h.ds->state(), 6);
}

class TwainFileTransfer : public ::testing::Test {
 protected:
  // snprintf cuts a long name to fit FileName and always terminates it; the format defaults to
  // BMP.
  TW_UINT16 SetUpFile(const std::string& name, TW_UINT16 format = TWFF_BMP) {
    TW_SETUPFILEXFER fx{};
    std::snprintf(fx.FileName, sizeof fx.FileName, "%s", name.c_str());
    fx.Format = format;
    return h.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &fx);
  }
  // A file transfer takes no data of its own: the name and format come from the last
  // DAT_SETUPFILEXFER.
  TW_UINT16 Transfer() { return h.Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr); }

  DsHarness h;
  tesk::testing::TempDir dir;
};

TEST_F(TwainFileTransfer, WritesABmpThatAnotherReaderSeesAsTheFrame) {
  h.ToState(6);
  const auto path = (dir.path() / "scan.bmp").string();
  ASSERT_EQ(SetUpFile(path), TWRC_SUCCESS);
  ASSERT_EQ(Transfer(), TWRC_XFERDONE);
  EXPECT_EQ(h.ds->state(), 7);
  // OpenCV reads the file independently, top row first and in BGR order, so its rows compare
  // directly with Expected.
  const cv::Mat img = cv::imread(path, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(img.cols, TESK_SCRIPTED_WIDTH);
  ASSERT_EQ(img.rows, TESK_SCRIPTED_HEIGHT);
  ASSERT_EQ(img.type(), CV_8UC3);
  int wrong = 0;
  for (int top = 0; top < img.rows; ++top)
    for (int x = 0; x < img.cols; ++x) {
      uint8_t bgr[3];
      Expected(0, x, top, img.rows, bgr);
      wrong += std::memcmp(img.ptr<uint8_t>(top) + x * 3, bgr, 3) != 0;
    }
  EXPECT_EQ(wrong, 0);
  TW_PENDINGXFERS p{};
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  EXPECT_EQ(h.ds->state(), 5);
}

TEST_F(TwainFileTransfer, AFailedWriteIsReportedAndTheImageKeptForAnotherFile) {
  h.ToState(6);
  const auto target = dir.path() / "kept.bmp";
  // The existing file's contents are "old"; the later transfer to it must replace them with a
  // readable bitmap.
  std::ofstream(target) << "old";
  // A folder where the file should be: the write fails and nothing is replaced.
  ASSERT_EQ(SetUpFile((dir.path() / "missing" / "scan.bmp").string()), TWRC_SUCCESS);
  EXPECT_EQ(Transfer(), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_FILEWRITEERROR);
  EXPECT_EQ(h.ds->state(), 6);
  // The failed write leaves no folder behind, so a missing parent directory is not created.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  // The failure kept the source in state 6 with the image still pending, so a second setup and
  // transfer delivers the same capture.
  ASSERT_EQ(SetUpFile(target.string()), TWRC_SUCCESS);
  EXPECT_EQ(Transfer(), TWRC_XFERDONE);
  EXPECT_EQ(cv::imread(target.string()).cols, TESK_SCRIPTED_WIDTH);
}

TEST_F(TwainFileTransfer, FormatRules) {
  h.ToState(6);
  // No MSG_SET has been sent yet, so a file transfer is a protocol error rather than a write
  // error.
  EXPECT_EQ(Transfer(), TWRC_FAILURE);  // no format set yet
  EXPECT_EQ(h.Status(), TWCC_BADPROTOCOL);
  EXPECT_EQ(SetUpFile("a.tif", TWFF_TIFF), TWRC_FAILURE);
  EXPECT_EQ(h.Status(), TWCC_BADVALUE);
  TW_SETUPFILEXFER fx{};
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &fx), TWRC_SUCCESS);
  // The refused TIFF setup left the format unset, reported as 0xFFFF.
  EXPECT_EQ(fx.Format, static_cast<TW_UINT16>(-1));  // unchanged
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &fx), TWRC_SUCCESS);
  EXPECT_STREQ(fx.FileName, "TwainImg.bmp");
  EXPECT_EQ(fx.Format, TWFF_BMP);
  // A name without its terminator is taken up to 255 characters.
  std::memset(fx.FileName, 'a', sizeof fx.FileName);
  fx.Format = TWFF_BMP;
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &fx), TWRC_SUCCESS);
  TW_SETUPFILEXFER back{};
  ASSERT_EQ(h.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &back), TWRC_SUCCESS);
  // The unterminated name comes back as exactly 255 characters plus a terminator.
  EXPECT_EQ(std::strlen(back.FileName), 255u);
}

}  // namespace
}  // namespace tesk::twain::testing

namespace tesk::twain::testing {
namespace {

TEST(TwainLayoutTransfer, TheLayoutNeverCropsTheTransferredImage) {
  DsHarness h;
  // The layout is set in state 4, before enabling, where layout changes are accepted.
  h.ToState(4);
  TW_IMAGELAYOUT l{};
  l.Frame.Left = ToFix32(0.1);
  l.Frame.Top = ToFix32(0.1);
  l.Frame.Right = ToFix32(0.3);
  l.Frame.Bottom = ToFix32(0.2);
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l), TWRC_SUCCESS);
  ASSERT_EQ(h.Enable(true), TWRC_SUCCESS);
  ASSERT_TRUE(h.ds->Capture());
  TW_IMAGEINFO info{};
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  // The frame covers only part of the page, yet the reported width and the bitmap both keep the
  // full scripted size.
  EXPECT_EQ(+info.ImageWidth, TESK_SCRIPTED_WIDTH);
  TW_HANDLE handle = nullptr;
  ASSERT_EQ(h.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, DefaultMemory().lock(handle), sizeof hdr);
  EXPECT_EQ(hdr.biWidth, TESK_SCRIPTED_WIDTH);
  EXPECT_EQ(hdr.biHeight, TESK_SCRIPTED_HEIGHT);
  DefaultMemory().free(handle);
}

}  // namespace
}  // namespace tesk::twain::testing
