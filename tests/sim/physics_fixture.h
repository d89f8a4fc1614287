// A small mesh world for the car physics: a 6 x 6 grid of 10-unit zones holding the faces a
// test adds (road quads, walls), loaded as the game loads a mesh, with the car module started.
#pragma once
#include <vector>

#include "d3dwriter.h"
#include "ddsf.h"
#include "sim/collision.h"
#include "sim/contact.h"
#include "sim/simstep.h"
#include "sim_fixture.h"
#include "visual/d3dmesh.h"

class PhysicsWorld : public SimWorld {
 protected:
  static constexpr uint32_t kNX = 6, kNZ = 6;
  static constexpr float kZone = 10;

  void SetUp() override {
    SimWorld::SetUp();
    model = D3dModel{};
    model.grid.version = kMeshVersion;
    model.grid.zonesX = kNX, model.grid.zonesY = 1, model.grid.zonesZ = kNZ;
    model.grid.zoneSizeX = model.grid.zoneSizeY = model.grid.zoneSizeZ = kZone;
    model.grid.worldMinX = 0, model.grid.worldMaxX = kZone * kNX;
    model.grid.worldMinY = -20, model.grid.worldMaxY = 20;
    model.grid.worldMinZ = 0, model.grid.worldMaxZ = kZone * kNZ;
    model.zones.assign(kNX * kNZ, {});
  }
  void TearDown() override {
    colRelease();
    if (meshState == MESH_LOADED) MESH_Unload();
    SimWorld::TearDown();
  }

  // A quad with corners a, b, c, d (outline a-b-d-c) and normal n, listed in the given zones
  // (every zone when none is given). Returns its face index.
  uint32_t addQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, uint8_t surface, std::vector<uint32_t> zones = {}) {
    const auto base = static_cast<uint32_t>(model.vertices.size());
    for (const Vec3& p : {a, b, c, d}) model.vertices.push_back({p, n});
    MeshFace f{};
    f.flags = kFaceQuad;
    f.surface = surface;
    f.normal = n;
    for (uint32_t i = 0; i < 4; ++i) f.corners[i] = base + i;
    const auto index = static_cast<uint32_t>(model.faces.size());
    model.faces.push_back(f);
    if (zones.empty())
      for (uint32_t z = 0; z < kNX * kNZ; ++z) zones.push_back(z);
    for (uint32_t z : zones) model.zones[z].push_back(index);
    return index;
  }
  // A flat face at height y over the whole grid, facing up.
  uint32_t addGround(float y, uint8_t surface = kSurfaceRoad, std::vector<uint32_t> zones = {}) {
    const float e = kZone * kNX;
    return addQuad({0, y, 0}, {0, y, e}, {e, y, 0}, {e, y, e}, {0, 1, 0}, surface, std::move(zones));
  }
  void load() {
    DdsfImage page;
    page.width = page.height = 4;
    page.texels.assign(16, 3);
    page.palette.assign(256, DdsfRgb{200, 200, 200});
    put("meshes\\p.d3d", writeD3d(model));
    put("meshes\\p.dds", writeDdsf({page}));
    MESH_LoadLocal("meshes\\p.d3d", "meshes\\p.dds", 0);
  }
  const MeshFace* face(uint32_t i) const { return &meshSections.faces[i]; }

  D3dModel model;
};
