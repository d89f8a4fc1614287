// The generated low-poly models of the visual sets: a small polygon builder over the visuals
// file writer, and the models themselves (cars of each class with their bumpers and wheels as
// nodes, low-detail cars, the pit crew's tyre and body, cone, tyre-wall states, flying tyres,
// scenery, trackside placements, the front end's track models and backdrop). Models are in
// world units (about a metre): x across (right), y up, z forward.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "visualswriter.h"

// The racing conditions a set is made for.
enum class Conditions { Dry, Rain, Snow, Night };

// One visuals file being built: its page map and root.
class ModelFile {
 public:
  explicit ModelFile(std::string rootName) { file.root.name = std::move(rootName); }
  // The page's index in the file's page map, added on first use.
  uint8_t page(const std::string& name);
  ObdFile file;
};

// A texel rectangle of a page, left, top to right, bottom.
struct TexRect {
  uint8_t u0, v0, u1, v1;
};

// Planar texture mapping: u along uAxis and v along vAxis from origin, each 0..1 across the
// rectangle.
struct UvMap {
  TexRect rect;
  Vec3 origin, uAxis, vAxis;  // axes scaled so that the mapped span is 1
};

struct Look {
  uint8_t flags = 0x01;
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t page = kObdUntextured;
  uint16_t smoothing = 0;
  uint32_t number = 0;
  const UvMap* uv = nullptr;
};
Look colour(uint32_t rgb, uint8_t flags = 0x01);

// Adds polygons to one node. Faces of convex solids are turned to face away from the solid's
// centre; single faces are given clockwise as seen from their front.
class Mesh {
 public:
  explicit Mesh(ObdNode& node) : node_(node) {}
  uint16_t point(const Vec3& p);
  void face(const std::vector<Vec3>& points, const Look& look);
  // The face wound so that its front looks away from centre.
  void faceOut(std::vector<Vec3> points, const Look& look, const Vec3& centre);
  // A convex solid of eight corners: bottom ring b0..b3 then top ring t0..t3 in the same order
  // round; faces bottom, top, then the four sides from b0-b1 on.
  void hexa(const Vec3 (&c)[8], const Look (&looks)[6]);
  void box(const Vec3& lo, const Vec3& hi, const Look& look);
  // A prism across x from x0 to x1 over a convex profile of (z, y) points; side looks for the
  // profile faces at x0 and x1, band looks one per profile edge (edge k from point k to k+1).
  void prismX(float x0, float x1, const std::vector<std::pair<float, float>>& profile, const Look& sideLeft,
              const Look& sideRight, const std::vector<Look>& bands);
  // A cylinder (a frustum when the radii differ) about the vertical axis through base.
  void cylinderY(const Vec3& base, float r0, float r1, float height, int segments, const Look& side, const Look& top,
                 const Look* bottom);
  // A wheel-like cylinder about the x axis: tread and two caps of alternating spokes.
  void cylinderX(const Vec3& centre, float radius, float halfWidth, int segments, const Look& tread, const Look& spokeA,
                 const Look& spokeB);

 private:
  ObdNode& node_;
};

// A child node with its local translation.
ObdNode childAt(const Vec3& at, const std::string& name = "");

// Cars: 0 and 1 saloons, 2 a clubman sports car, 3 a touring sports car, 4 and 5 grand
// tourers. A car is its body with seven nodes: the body, the rear and front bumpers (in the
// body's space, so they also stand alone as debris), then the wheels rear right, rear left,
// front right, front left (centred on their axles, placed by their local matrices).
constexpr int kCarDesigns = 6;
constexpr int kCarNodes = 7;
constexpr float kWheelCentreY = -0.4f;  // the wheels' height below the body's origin at rest
ModelFile carModel(int design, Conditions c);

// The race sets' cars are stretched to the box of the game's car hull, so walls and other cars
// meet the body where it is drawn; the two models of a set-up class (models 0 and 1, 2 and 3)
// share one wheel layout, which the set-up records give the simulation. At rest (no
// compression) the wheels stand kRaceGroundY below the body's origin: the grid places a car
// that high above the road.
constexpr int kSetupClasses = 2;
// The box around a set of points.
struct PointBox {
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  void add(const Vec3& p);
};
// The box of the game's car hull.
PointBox hullBox();
constexpr float kRaceGroundY = -1.0f;
struct RaceWheelLayout {
  float x;              // the right wheels' x; the left ones stand at -x
  float frontZ, rearZ;  // axle positions along the body
  float radius;
  float centreY() const { return kRaceGroundY + radius; }
};
RaceWheelLayout raceWheelLayout(int setupClass);
// A race car: the body and bumpers fitted to the hull box, the wheels at the class's layout
// (their nodes at y 0: the wheel callback drops them onto their suspension).
ModelFile raceCarModel(int design, Conditions c);
// The race car as one node, for far views, fitted the same way with its wheels at rest.
ModelFile lowDetailCar(int design, Conditions c);

// The pit crew display's models: a root with four parts each, every part shown on its own.
ModelFile pitTyreModel();
ModelFile pitBodyModel();
ModelFile coneModel();
// Tyre walls by state: 3 intact, 2 left bay gone, 1 right bay gone, 0 destroyed.
ModelFile tyreWallModel(int state, Conditions c);
ModelFile flyingTyreModel(int variant);
// Trackside scenery kit: a root with the given number of props in all.
ModelFile sceneryModel(int nodes, Conditions c);
// Objects of the track placements, facing +z (the track): 0 a grandstand, 1 a hoarding.
ModelFile placementModel(int kind, Conditions c);

// Front end: a miniature of each track, and the backdrop with its turning part.
ModelFile trackModel(int track);
ModelFile backdropModel();
