/*
 * Paints each picture into a fresh Canvas as palette indices and hands it out with a copy of the
 * shared palette. A page function lays the sky first, then bands and shapes, then text, and a
 * later call overwrites what lies beneath, so the order of calls is the layering. Text needs its
 * band painted beforehand, because its soft edges fade to the band colour and not to the sky.
 * Drawing ends in Canvas::set, which clips, so shapes may hang over the edge. makePictures pairs
 * the results with the game's file names.
 */
#include "pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <vector>

#include "display/d3dutils.h"
#include "font.h"

namespace {

constexpr int kW = int(kPictureWidth), kH = int(kPictureHeight);

// Palette: four ramps. Text is drawn only on bands of the band colour, which the two text
// ramps start from, so their levels give anti-aliased edges.
constexpr uint8_t kSky = 0;     // 64 levels, night blue to dusk blue
constexpr uint8_t kInk = 64;    // 64 levels, band colour to white
constexpr uint8_t kGold = 128;  // 64 levels, band colour to orange
constexpr uint8_t kGrey = 192;  // 32 levels, black to light grey
constexpr uint8_t kRed = 224;   // 32 levels, dark red to bright red
constexpr PcxRgb kBandColour{18, 18, 26};

// Both end colours are included, hence the division by levels - 1, which needs at least two
// levels. The mixing is done in int so that a channel may also fall from one end to the other. Sky
// red runs from 6 to 52: level 32 gives 6 + 46 * 32 / 63 = 29.
void addRamp(std::vector<PcxRgb>& palette, PcxRgb from, PcxRgb to, int levels) {
  auto mix = [levels](uint8_t a, uint8_t b, int i) {
    return uint8_t(a + (int(b) - int(a)) * i / (levels - 1));
  };
  for (int i = 0; i < levels; ++i)
    palette.push_back({mix(from.r, to.r, i), mix(from.g, to.g, i), mix(from.b, to.b, i)});
}

// The order and lengths here must agree with the ramp constants: 64 + 64 + 64 + 32 + 32 puts the
// starts at 0, 64, 128, 192 and 224. The sum is the 256 entries writePcx demands for one plane.
std::vector<PcxRgb> makePalette() {
  std::vector<PcxRgb> p;
  addRamp(p, {6, 10, 36}, {52, 104, 170}, 64);
  addRamp(p, kBandColour, {255, 255, 255}, 64);
  addRamp(p, kBandColour, {255, 168, 0}, 64);
  addRamp(p, {0, 0, 0}, {210, 210, 214}, 32);
  addRamp(p, {70, 0, 0}, {250, 40, 30}, 32);
  return p;
}

struct Point {
  double x, y;
};

class Canvas {
 public:
  Canvas() : px_(size_t(kW) * kH, 0) {}

  // Pixels outside the picture are dropped, and the shapes below rely on this instead of clipping
  // themselves.
  void set(int x, int y, uint8_t colour) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) px_[size_t(y) * kW + size_t(x)] = colour;
  }
  void rect(int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, colour);
  }
  // Sky from the top to the bottom of the picture.
  void sky() {
    // One level per group of rows: row 0 gives level 0, row 240 level 31 and row 479 level 63, the
    // last of the sky ramp.
    for (int y = 0; y < kH; ++y) rect(0, y, kW, y + 1, uint8_t(kSky + y * 63 / (kH - 1)));
  }
  void band(int y0, int y1) { rect(0, y0, kW, y1, kInk); }
  void disc(double cx, double cy, double r, uint8_t colour) {
    for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y)
      for (int x = int(std::floor(cx - r)); x <= int(std::ceil(cx + r)); ++x) {
        // The distance is measured from the pixel's centre, so a disc on a fractional centre stays
        // round.
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        if (dx * dx + dy * dy <= r * r) set(x, y, colour);
      }
  }
  // Even-odd fill at pixel centres.
  void polygon(const std::vector<Point>& pts, uint8_t colour) {
    for (int y = 0; y < kH; ++y) {
      const double sy = y + 0.5;
      std::vector<double> xs;
      for (size_t i = 0; i < pts.size(); ++i) {
        const Point a = pts[i], b = pts[(i + 1) % pts.size()];
        // The half-open test counts a corner lying exactly on the row centre once, which keeps the
        // crossings in pairs. A level edge fails it, so the division by b.y - a.y cannot be by
        // zero.
        if ((a.y <= sy) != (b.y <= sy)) xs.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
      }
      std::sort(xs.begin(), xs.end());
      // Fills between each pair of crossings, left centre included and right one excluded.
      // Crossings at 10.2 and 13.5 fill pixels 10 to 12, and two shapes sharing an edge do not
      // overlap.
      for (size_t i = 0; i + 1 < xs.size(); i += 2)
        for (int x = int(std::ceil(xs[i] - 0.5)); x + 0.5 < xs[i + 1]; ++x) set(x, y, colour);
    }
  }
  // A closed line of the given radius, stamped as discs along it.
  void loop(const std::vector<Point>& pts, double radius, uint8_t colour) {
    for (size_t i = 0; i < pts.size(); ++i) {
      const Point a = pts[i], b = pts[(i + 1) % pts.size()];
      // About one disc per pixel of length. The minimum of one still stamps the start of a segment
      // shorter than a pixel; its end is stamped by the next segment.
      const int steps = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y)));
      for (int s = 0; s < steps; ++s)
        disc(a.x + (b.x - a.x) * s / steps, a.y + (b.y - a.y) * s / steps, radius, colour);
    }
  }
  // One line of text centred on cx with its top at y, in a text ramp.
  void text(std::string_view line, uint32_t size, int cx, int y, uint8_t ramp) {
    // The width is made signed before halving, so a line wider than the picture gets a negative
    // left edge and is clipped on both sides.
    const Coverage c = render(line, size);
    draw(c, cx - int(c.width) / 2, y, ramp);
  }
  void textAt(std::string_view line, uint32_t size, int x, int y, uint8_t ramp) {
    draw(render(line, size), x, y, ramp);
  }

  PcxPicture picture() const { return {kPictureWidth, kPictureHeight, 1, px_, makePalette()}; }

 private:
  static Coverage render(std::string_view line, uint32_t size) {
    return TextRasteriser(std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf", size).renderLine(line);
  }
  // Coverage 0 leaves the background alone; the rest is rounded to levels 0 to 63, so 128 gives 32
  // and 255 gives 63. The ramp must therefore have 64 levels: a start at kRed would run past index
  // 255 and wrap into the sky.
  void draw(const Coverage& c, int x, int y, uint8_t ramp) {
    for (uint32_t row = 0; row < c.height; ++row)
      for (uint32_t col = 0; col < c.width; ++col)
        if (const uint8_t a = c.at(col, row))
          set(x + int(col), y + int(row), uint8_t(ramp + (a * 63 + 127) / 255));
  }

  std::vector<uint8_t> px_;
};

// A racing saloon seen from the side, front to the left, its length from x and its wheels
// standing on groundY.
void car(Canvas& c, double x, double groundY, double length) {
  // Body coordinates are fractions of the length: u runs back from the nose, v up from the ground.
  // For the loading picture's car, (0.5, 0.1) lands at x 320, y 334.
  auto at = [&](double u, double v) { return Point{x + u * length, groundY - v * length}; };
  std::vector<Point> body = {at(0.02, 0.05), at(0.00, 0.12), at(0.03, 0.17), at(0.22, 0.21),
                             at(0.34, 0.23), at(0.46, 0.36), at(0.70, 0.37), at(0.81, 0.29),
                             at(0.97, 0.27), at(1.00, 0.24), at(0.99, 0.12), at(0.96, 0.05)};
  c.polygon(body, kRed + 20);
  c.polygon({at(0.03, 0.15), at(0.97, 0.15), at(0.97, 0.13), at(0.03, 0.13)}, kRed + 31);
  c.polygon({at(0.37, 0.245), at(0.47, 0.345), at(0.58, 0.345), at(0.58, 0.245)}, kGrey + 4);
  c.polygon({at(0.60, 0.245), at(0.60, 0.345), at(0.69, 0.345), at(0.77, 0.255)}, kGrey + 4);
  c.polygon({at(0.88, 0.28), at(0.88, 0.33), at(0.99, 0.34), at(0.99, 0.29)}, kGrey + 2);
  // The wheel centre is as high as the radius, 0.085 of the length, so the tyre just touches
  // groundY. The wheels come last to cover the body's lower edge.
  for (double u : {0.19, 0.81}) {
    c.disc(at(u, 0.085).x, at(u, 0.085).y, 0.085 * length, kGrey + 2);
    c.disc(at(u, 0.085).x, at(u, 0.085).y, 0.045 * length, kGrey + 22);
  }
}

// A stylised outline of a circuit (not its real layout): radius r(t) around the centre,
// stretched to fill the box.
void circuit(Canvas& c, int track, double cx, double cy, double halfW, double halfH) {
  std::vector<Point> pts;
  for (int i = 0; i < 360; ++i) {
    const double t = i * 2.0 * std::numbers::pi / 360.0;
    double r = 1.0;
    switch (track) {
      case 1: r = 1.0 + 0.22 * std::cos(2 * t) + 0.12 * std::sin(3 * t); break;
      case 2: r = 1.0 + 0.16 * std::cos(4 * t) + 0.08 * std::sin(t); break;
      case 3: r = 1.0; break;
      default: r = 1.0 + 0.20 * std::sin(3 * t) + 0.14 * std::cos(5 * t + 1.0); break;
    }
    // The radius peaks at no more than 1.34, so dividing by 1.4 keeps the centre line inside the
    // box. The sine is subtracted because rows count downwards.
    pts.push_back({cx + halfW * r * std::cos(t) / 1.4, cy - halfH * r * std::sin(t) / 1.4});
  }
  // The wide light line must be finished before the narrow dark one starts; what stays visible is
  // a light rim about four pixels wide on either side.
  c.loop(pts, 9.0, kGrey + 26);
  c.loop(pts, 5.0, kGrey + 8);
  // A white bar 25 pixels wide and 4 high across the line at angle 0, the right-hand side of the
  // circuit.
  c.rect(int(pts[0].x) - 12, int(pts[0].y) - 2, int(pts[0].x) + 13, int(pts[0].y) + 2, kInk + 63);
}

void title(Canvas& c, std::string_view text, uint32_t size = 64) {
  // The text top is set from the band's middle row, 80, less three quarters of the size: row 32 at
  // size 64, row 50 at size 40.
  c.band(28, 132);
  c.text(text, size, kW / 2, 80 - int(size) * 3 / 4, kGold);
}

PcxPicture loading() {
  Canvas c;
  c.sky();
  title(c, "CORVANTA");
  c.rect(0, 372, kW, kH, kGrey + 6);
  // The last dash starts at 620 and is cut off at the picture's edge.
  for (int x = 20; x < kW; x += 120) c.rect(x, 420, x + 60, 426, kGrey + 28);
  car(c, 130, 372, 380);
  c.band(436, 472);
  c.text("LOADING", 24, kW / 2, 438, kInk);
  return c.picture();
}

PcxPicture credits() {
  Canvas c;
  c.sky();
  title(c, "CORVANTA");
  c.band(160, 440);
  c.text("CREDITS", 32, kW / 2, 170, kGold);
  const char* lines[] = {"GAME DESIGN AND PROGRAMMING", "THE CORVANTA TEAM", "",
                         "CARS, TRACKS, PICTURES AND SOUNDS", "MADE BY THE CORVANTA DATA GENERATOR",
                         "", "TEXT SET IN DEJAVU SANS"};
  // Seven entries 30 rows apart put the last at row 410, inside the band that ends at 440. A
  // further entry would start on the band's lower edge.
  int y = 230;
  for (const char* line : lines) {
    c.text(line, 22, kW / 2, y, kInk);
    y += 30;
  }
  return c.picture();
}

PcxPicture ending() {
  Canvas c;
  c.sky();
  title(c, "THANK YOU FOR PLAYING", 40);
  // The road's top row is also the groundY given to the car, so the two must move together.
  c.rect(0, 330, kW, 400, kGrey + 6);
  car(c, 200, 330, 240);
  c.band(400, kH);
  c.text("CORVANTA", 40, kW / 2, 408, kGold);
  return c.picture();
}

PcxPicture keys() {
  Canvas c;
  c.sky();
  title(c, "CONTROLS");
  c.band(160, 450);
  // Driving on the left, the menus (main screen and the in-race menus) on the right.
  struct Column {
    const char* heading;
    int keyX, actionX;
    std::vector<std::array<const char*, 2>> rows;
  };
  const Column columns[] = {
      {"DRIVING",
       30,
       182,
       {{"UP ARROW", "ACCELERATE"},
        {"DOWN ARROW", "BRAKE, REVERSE"},
        {"LEFT / RIGHT", "STEER"},
        {"SPACE", "HANDBRAKE"},
        {"P", "PAUSE"},
        {"ESCAPE", "PAUSE MENU"},
        {"F12", "SCREENSHOT"}}},
      {"MENUS",
       372,
       482,
       {{"TAB", "NEXT PANEL"},
        {"ARROWS", "MOVE"},
        {"RETURN", "CHOOSE"},
        {"ESCAPE", "CLOSE MENU"},
        {"MOUSE", "POINT, CLICK"}}},
  };
  for (const Column& col : columns) {
    c.textAt(col.heading, 22, col.keyX, 172, kInk);
    // Each column starts again at row 210. The longer one has seven rows 33 apart, so its last
    // starts at 408, above the band's end at 450.
    int y = 210;
    for (const auto& row : col.rows) {
      c.textAt(row[0], 17, col.keyX, y, kGold);
      c.textAt(row[1], 17, col.actionX, y, kInk);
      y += 33;
    }
  }
  return c.picture();
}

PcxPicture level(int track) {
  static const char* const kNames[] = {"RACE CIRCUIT", "STREET CIRCUIT", "SPEED RING", "MOUNTAIN CIRCUIT"};
  Canvas c;
  c.sky();
  c.band(0, 64);
  // Tracks count from 1 and there are four names, so track must be 1 to 4; nothing checks it here.
  c.text(kNames[track - 1], 40, kW / 2, 6, kGold);
  circuit(c, track, kW / 2, 160, 270, 85);
  c.band(400, 450);
  c.text("GET READY", 28, kW / 2, 406, kInk);
  return c.picture();
}

}  // namespace

std::vector<GamePicture> makePictures() {
  std::vector<GamePicture> out = {{kPicLoading, loading()},
                                  {kPicCredits, credits()},
                                  {kPicEnding, ending()},
                                  {kPicKeys, keys()}};
  // The track number goes both into the file name and into level(), so kPicLevels may not exceed
  // the names level() holds.
  for (int track = 1; track <= kPicLevels; ++track) {
    char name[32];
    std::snprintf(name, sizeof name, kPicLevelFormat, track);
    out.push_back({name, level(track)});
  }
  return out;
}
