/*
 * Checks where the UI layout code puts rectangles and what the image code does with good, broken
 * and resampled pictures. The layout tests build small object trees with MakeRect and MakeElement,
 * then read positions back, either at once after Apply() or after a frame in which the engine
 * applies the layout itself. The texture tests feed Texture2D bytes held in memory, so the only
 * file they ask for is one that does not exist. Most expected numbers can be worked out by hand
 * from the sizes given in the same test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/TestEngine.h"
#include "engine/ui/AspectRatioFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"

namespace engine {
namespace {

using testing::MakeElement;
using testing::MakeRect;

TEST(LayoutTest, ElementsSitInsideTheirParents) {
  TestEngine engine;
  // Child rectangles are offsets from the nearest ancestor that has a rectangle, so title lands at
  // 100 + 20, 200 + 30.
  RectTransform* card = MakeRect("card", {100, 200, 800, 400});
  RectTransform* title = MakeRect("title", {20, 30, 300, 60}, card->gameObject());
  GameObject* plain = GameObject::Create("no rect", title->gameObject());
  RectTransform* deep = MakeRect("deep", {5, 5, 10, 10}, plain);
  RectTransform* cover = MakeRect("cover", {}, card->gameObject());
  // A filling child takes its size from the parent less the inset on each side: 800 - 2 * 16 = 768
  // wide and 400 - 32 = 368 high. Its own empty rectangle plays no part.
  cover->fillParent = true;
  cover->inset = 16;

  EXPECT_EQ(title->WorldRect(), Rect(120, 230, 300, 60));
  EXPECT_EQ(deep->WorldRect(), Rect(125, 235, 10, 10));  // objects without a rect are skipped
  EXPECT_EQ(cover->WorldRect(), Rect(116, 216, 768, 368));
  card->gameObject()->transform.localScale = {0.5f, 0.5f, 1};  // about the card's centre (500, 400)
  EXPECT_EQ(card->WorldRect(), Rect(300, 300, 400, 200));
  // Children shrink towards the card's centre too: x is 500 + (120 - 500) * 0.5 = 310 and y is 400
  // + (230 - 400) * 0.5 = 315. LayoutRect below leaves scale out and still gives the unscaled
  // place.
  EXPECT_EQ(title->WorldRect(), Rect(310, 315, 150, 30));
  EXPECT_EQ(title->LayoutRect(), Rect(120, 230, 300, 60));
}

TEST(LayoutTest, VerticalGroupStacksActiveChildrenInSiblingOrder) {
  TestEngine engine;
  auto* list = MakeElement<VerticalLayoutGroup>("DevicesContainer", {0, 0, 600, 1000});
  // The order is left, right, top, bottom: the results below start at x 10 and y 30, and a
  // stretched child is 600 - 10 - 20 = 570 wide.
  list->padding = {10, 20, 30, 0};
  list->spacing = 24;
  RectTransform* a = MakeRect("a", {0, 0, 200, 100}, list->gameObject());
  RectTransform* hidden = MakeRect("hidden", {0, 0, 200, 100}, list->gameObject());
  RectTransform* b = MakeRect("b", {0, 0, 300, 50}, list->gameObject());
  hidden->gameObject()->SetActive(false);
  list->Apply();
  EXPECT_EQ(a->rect, Rect(10, 30, 200, 100));
  // The hidden child takes neither height nor spacing, so b follows a directly: 30 + 100 + 24 =
  // 154.
  EXPECT_EQ(b->rect, Rect(10, 154, 300, 50));

  // Sibling order alone decides the stacking, so b now comes first and a follows at 30 + 50 + 24 =
  // 104.
  b->gameObject()->SetAsFirstSibling();
  list->childControlCrossSize = true;
  // Centring does not show in the results, because children stretched to the full inner width
  // leave no room to shift.
  list->childAlignment = TextAnchor::UpperCenter;
  list->fitContent = true;
  engine.RunFrames(1);  // applied after the frame's updates
  EXPECT_EQ(b->rect, Rect(10, 30, 570, 50));
  EXPECT_EQ(a->rect, Rect(10, 104, 570, 100));
  EXPECT_FLOAT_EQ(list->rectTransform()->rect.height, 30 + 50 + 24 + 100);
}

TEST(LayoutTest, HorizontalGroupAlignsAndSharesFreeRoom) {
  TestEngine engine;
  auto* row = MakeElement<HorizontalLayoutGroup>("row", {0, 0, 1000, 200});
  RectTransform* a = MakeRect("a", {0, 0, 100, 100}, row->gameObject());
  RectTransform* b = MakeRect("b", {0, 0, 100, 50}, row->gameObject());
  row->spacing = 100;
  // The content is 100 + 100 + 100 = 300 wide, so right alignment starts it at 1000 - 300 = 700.
  // Each child is centred on its own height: (200 - 100) / 2 = 50 and (200 - 50) / 2 = 75.
  row->childAlignment = TextAnchor::MiddleRight;
  row->Apply();
  EXPECT_EQ(a->rect, Rect(700, 50, 100, 100));
  EXPECT_EQ(b->rect, Rect(900, 75, 100, 50));
  row->childForceExpand = true;
  row->spacing = 0;
  row->Apply();
  EXPECT_EQ(a->rect.x, 200);  // 800 free: 400 around each child, half on either side
  EXPECT_EQ(b->rect.x, 700);
}

TEST(LayoutTest, AspectRatioFitterKeepsThePictureShape) {
  TestEngine engine;
  using Mode = AspectRatioFitter::AspectMode;
  struct Case {
    Mode mode;
    float ratio;
    Rect expected;
  };
  // The tile is 400 x 300 and the picture starts as {10, 10, 100, 40}. Fitting a 2:1 picture keeps
  // the full width and centres 200 of height, leaving 50 above; enveloping keeps the full height,
  // so 600 of width hangs over by 100 on either side. The two single-axis modes keep the position
  // and derive one side from the other: 100 / 4 = 25 and 40 * 4 = 160.
  const Case cases[] = {
      {Mode::FitInParent, 2.0f, {0, 50, 400, 200}},
      {Mode::FitInParent, 0.5f, {125, 0, 150, 300}},
      {Mode::EnvelopeParent, 2.0f, {-100, 0, 600, 300}},
      {Mode::WidthControlsHeight, 4.0f, {10, 10, 100, 25}},
      {Mode::HeightControlsWidth, 4.0f, {10, 10, 160, 40}},
      {Mode::FitInParent, 0.0f, {10, 10, 100, 40}},  // no ratio yet: left as it is
      {Mode::FitInParent, NAN, {10, 10, 100, 40}},
  };
  RectTransform* tile = MakeRect("tile", {0, 0, 400, 300});
  for (const Case& c : cases) {
    // A new picture for each case, so a rectangle changed by one mode is not the starting point of
    // the next.
    auto* fitter = MakeElement<AspectRatioFitter>("image", {10, 10, 100, 40}, tile->gameObject());
    fitter->aspectMode = c.mode;
    fitter->aspectRatio = c.ratio;
    fitter->Apply();
    EXPECT_EQ(fitter->rectTransform()->rect, c.expected) << static_cast<int>(c.mode) << " " << c.ratio;
  }
}

TEST(ImageTest, FillAmountIsKeptWithinRangeForDrawing) {
  TestEngine engine;
  Image* pie = MakeElement<Image>("pieChartFillImage", {0, 0, 300, 300});
  struct Case {
    Image::Type type;
    float amount, fraction;
  };
  // A filled image clamps its amount to 0..1 and takes NaN as 0. A simple image is drawn whole
  // whatever its amount says.
  const Case cases[] = {{Image::Type::Filled, 0.15f, 0.15f},
                        {Image::Type::Filled, 1.5f, 1.0f},
                        {Image::Type::Filled, -0.2f, 0.0f},
                        {Image::Type::Filled, NAN, 0.0f},
                        {Image::Type::Simple, 0.3f, 1.0f}};
  for (const Case& c : cases) {
    pie->type = c.type;
    pie->fillAmount = c.amount;
    EXPECT_FLOAT_EQ(pie->FillFraction(), c.fraction) << c.amount;
  }
}

// A 2 x 1 PNG: an opaque red pixel and a half-transparent blue one.
constexpr unsigned char TINY_PNG[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
                                      0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
                                      0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
                                      0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00,
                                      0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(TextureTest, DecodesPicturesAndFallsBackToThePlaceholder) {
  Texture2D picture;
  // The length is passed explicitly because the picture contains zero bytes, which would end a
  // plain C string early.
  ASSERT_TRUE(picture.LoadImage({reinterpret_cast<const char*>(TINY_PNG), sizeof TINY_PNG}));
  EXPECT_EQ(picture.width(), 2);
  EXPECT_EQ(picture.height(), 1);
  EXPECT_EQ(picture.GetPixel(0, 0), Color(1, 0, 0, 1));
  EXPECT_NEAR(picture.GetPixel(1, 0).a, 128 / 255.0f, 1e-6);

  // The last entry is the start of the good PNG cut off after 40 bytes, so a correct beginning is
  // not enough to be accepted.
  const std::string broken[] = {"", "not a picture",
                                std::string(reinterpret_cast<const char*>(TINY_PNG), 40)};
  for (const std::string& bytes : broken) {
    Texture2D t;
    // A failed load still leaves a usable texture: it takes on the placeholder's size and says so
    // through IsPlaceholder().
    EXPECT_FALSE(t.LoadImage(bytes));
    EXPECT_EQ(t.width(), Texture2D::PLACEHOLDER_SIZE);
    EXPECT_EQ(t.height(), Texture2D::PLACEHOLDER_SIZE);
    EXPECT_TRUE(t.IsPlaceholder());
  }
  // A missing file gives a placeholder object, not null, so a caller can use the result without a
  // check.
  auto missing = Texture2D::FromFile(std::string(ORVEL_BINARY_DIR) + "/no-such-picture.png");
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->IsPlaceholder());
}

// A resampled picture is filtered, never blocky: shrunk, fine detail averages out instead of
// some of it standing for the rest; grown, edges blend; see-through pixels lend no colour.
TEST(TextureTest, ResampledPicturesAreFilteredBothWays) {
  const Color black = Color::black(), white = Color::white();
  // A one-pixel checkerboard, 8 x 8, shrunk to 2 x 2: every pixel the mean grey.
  Texture2D checker(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) checker.SetPixel(x, y, (x + y) % 2 ? white : black);
  // Each result pixel covers a 4 x 4 block with eight white and eight black pixels, a mean of 0.5.
  // Picking single pixels would give 0 or 1.
  auto small = checker.Resampled(2, 2);
  ASSERT_EQ(small->width(), 2);
  ASSERT_EQ(small->height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_NEAR(small->GetPixel(x, y).r, 0.5f, 0.04f) << x << "," << y;

  // Black | white grown to 8 wide: a ramp from black to white through greys, each step lighter.
  Texture2D edge(2, 1);
  edge.SetPixel(0, 0, black);
  edge.SetPixel(1, 0, white);
  auto wide = edge.Resampled(8, 1);
  EXPECT_EQ(wide->GetPixel(0, 0).r, 0.0f);
  EXPECT_EQ(wide->GetPixel(7, 0).r, 1.0f);
  // Counts pixels clearly between the two colours. Copying the nearest pixel would also give a
  // rising row, but with no greys at all.
  int greys = 0;
  for (int x = 1; x < 8; ++x) {
    EXPECT_GE(wide->GetPixel(x, 0).r, wide->GetPixel(x - 1, 0).r) << x;
    greys += wide->GetPixel(x, 0).r > 0.1f && wide->GetPixel(x, 0).r < 0.9f;
  }
  EXPECT_GE(greys, 3);

  // Opaque red beside see-through green, halved: red at half strength, no green in it.
  Texture2D half(2, 1);
  half.SetPixel(0, 0, Color(1, 0, 0, 1));
  half.SetPixel(1, 0, Color(0, 1, 0, 0));
  // Colours are weighted by alpha: red is (1 * 1 + 0 * 0) / (1 + 0) = 1, where a plain average
  // would give a muddy 0.5 red and 0.5 green. Alpha itself is averaged plainly to 0.5.
  auto one = half.Resampled(1, 1);
  EXPECT_NEAR(one->GetPixel(0, 0).r, 1.0f, 1e-6);
  EXPECT_NEAR(one->GetPixel(0, 0).g, 0.0f, 1e-6);
  EXPECT_NEAR(one->GetPixel(0, 0).a, 0.5f, 0.01f);

  // At its own size it is the same picture.
  auto same = checker.Resampled(8, 8);
  EXPECT_EQ(same->pixels(), checker.pixels());
}

// A 16 x 8 grey baseline JPEG whose first Huffman table has `counts` codes of each length.
std::string GreyJpeg(const std::vector<int>& counts) {
  std::string table{'\x00'};
  std::string values;
  for (int count : counts) {
    table += static_cast<char>(count);
    // One value byte is added for each code counted, so the table agrees with its own counts
    // however many there are.
    values.append(static_cast<std::size_t>(count), '\x00');
  }
  table += values;
  auto segment = [](char marker, const std::string& body) {
    // The length field counts its own two bytes and is written high byte first: a body of 65 bytes
    // gives 67.
    const std::size_t length = body.size() + 2;
    return std::string{'\xff', marker, static_cast<char>(length >> 8), static_cast<char>(length & 0xff)} +
           body;
  };
  const std::string oneCodeTable = std::string("\x10\x01", 2) + std::string(15, '\0') + std::string(1, '\0');
  // Literals with zero bytes inside need their lengths spelled out, or the string would stop at
  // the first zero.
  return std::string("\xff\xd8", 2) + segment('\xdb', std::string(1, '\0') + std::string(64, '\x01')) +
         segment('\xc0', std::string("\x08\x00\x08\x00\x10\x01\x01\x11\x00", 9)) + segment('\xc4', table) +
         segment('\xc4', oneCodeTable) + segment('\xda', std::string("\x01\x01\x00\x00\x3f\x00", 6)) +
         "\x0f\xff\xd9";
}

TEST(TextureTest, AJpegWhoseHuffmanTableHoldsMoreThan256CodesIsRefused) {
  // A table with a single code must load first. It shows that the rest of the built file is sound,
  // so the refusals below come from the counts.
  std::vector<int> oneCode(16, 0);
  oneCode[0] = 1;
  Texture2D grey;
  ASSERT_TRUE(grey.LoadImage(GreyJpeg(oneCode)));
  EXPECT_EQ(grey.width(), 16);
  EXPECT_EQ(grey.height(), 8);
  // The far corner lies in the second 8 x 8 block, so this also shows that the whole width was
  // decoded.
  EXPECT_NEAR(grey.GetPixel(15, 7).r, 128 / 255.0f, 2 / 255.0f);

  // Fill bytes before the start marker are read past by the decoder, so they hide nothing.
  for (const std::string& fill : {std::string(), std::string(5, '\xff')})
    for (int perLength : {17, 255}) {
      // Over sixteen lengths these make 16 * 17 = 272 and 16 * 255 = 4080 codes, one a little over
      // 256 and one far beyond it.
      Texture2D t;
      EXPECT_FALSE(t.LoadImage(fill + GreyJpeg(std::vector<int>(16, perLength)))) << perLength;
      EXPECT_TRUE(t.IsPlaceholder());
    }
}

}  // namespace
}  // namespace engine
