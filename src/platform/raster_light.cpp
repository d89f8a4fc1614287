// Vertex lighting of D3DVERTEX in world space, as the version-5 lights define it: point, spot,
// directional and parallel-point lights; attenuation over the normalised distance
// d' = (range - d) / range as att0 + att1 d' + att2 d'^2, nothing beyond the range; spot cones
// from theta (full light) to phi (none) shaped by the falloff; specular highlights with the
// material power. Light colours may exceed 1.0; the sums are held to 0..1 per vertex.
#include <algorithm>
#include <cmath>

#include "platform/raster_internal.h"

namespace plat::raster::detail {
namespace {

float dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DVECTOR sub(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3DVECTOR scale(const D3DVECTOR& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Unit vector, or false for a zero (or non-finite) one.
bool normalise(D3DVECTOR& v) {
  float len = std::sqrt(dot(v, v));
  if (!(len > 0.0f && len < INFINITY)) return false;
  v = scale(v, 1.0f / len);
  return true;
}

float attenuation(const LightSetup& l, float distance) {
  float dn = (l.range - distance) / l.range;
  return l.att0 + l.att1 * dn + l.att2 * dn * dn;
}

// 0..1 to 0..255, rounded; NaN reads as 0.
float toByte(float x) {
  x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
  return std::floor(x * 255.0f + 0.5f);
}

// The point that the view matrix takes to the origin: the camera in world space.
D3DVECTOR cameraPosition(const D3DMATRIX& v) {
  const auto& m = v.m;
  float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (!(std::fabs(det) > 1e-20f)) return {0, 0, 0};
  // Inverse of the upper 3 x 3 (its adjugate over det), applied to -translation.
  float inv[3][3] = {
      {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
      {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
      {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
  float t[3] = {-m[3][0], -m[3][1], -m[3][2]};
  float p[3];
  for (int j = 0; j < 3; ++j) p[j] = (t[0] * inv[0][j] + t[1] * inv[1][j] + t[2] * inv[2][j]) / det;
  return {p[0], p[1], p[2]};
}

}  // namespace

void Lighting::prepare(const std::vector<D3DLIGHT2>& source, const D3DMATERIAL& m,
                       D3DCOLOR ambient, bool wantSpecular, const D3DMATRIX& world,
                       const D3DMATRIX& view) {
  const float amb[3] = {float((ambient >> 16) & 255) / 255.0f, float((ambient >> 8) & 255) / 255.0f,
                        float(ambient & 255) / 255.0f};
  base[0] = m.emissive.r + amb[0] * m.ambient.r;
  base[1] = m.emissive.g + amb[1] * m.ambient.g;
  base[2] = m.emissive.b + amb[2] * m.ambient.b;
  alpha = toByte(m.diffuse.a);
  power = m.power;
  specular = wantSpecular;
  eye = cameraPosition(view);
  origin = {world.m[3][0], world.m[3][1], world.m[3][2]};
  lights.clear();
  for (const D3DLIGHT2& src : source) {
    if (!(src.dwFlags & D3DLIGHT_ACTIVE)) continue;
    LightSetup l{};
    l.type = src.dltType;
    const float col[3] = {src.dcvColor.r, src.dcvColor.g, src.dcvColor.b};
    const float dif[3] = {m.diffuse.r, m.diffuse.g, m.diffuse.b};
    const float spe[3] = {m.specular.r, m.specular.g, m.specular.b};
    for (int c = 0; c < 3; ++c) l.diffuse[c] = col[c] * dif[c], l.specular[c] = col[c] * spe[c];
    l.position = src.dvPosition;
    l.range = src.dvRange;
    l.att0 = src.dvAttenuation0, l.att1 = src.dvAttenuation1, l.att2 = src.dvAttenuation2;
    l.cosInner = std::cos(src.dvTheta * 0.5f);
    l.cosOuter = std::cos(src.dvPhi * 0.5f);
    l.falloff = src.dvFalloff;
    l.specularOn = wantSpecular && !(src.dwFlags & D3DLIGHT_NO_SPECULAR);
    D3DVECTOR dir = src.dvDirection;
    bool hasDir = normalise(dir);
    l.spotAxis = dir;
    l.toLight = scale(dir, -1.0f);
    if (l.type == D3DLIGHT_DIRECTIONAL) {
      if (!hasDir) continue;
    } else if (l.type == D3DLIGHT_POINT || l.type == D3DLIGHT_SPOT ||
               l.type == D3DLIGHT_PARALLELPOINT) {
      if (!(l.range > 0.0f) || (l.type == D3DLIGHT_SPOT && !hasDir)) continue;
      if (l.type == D3DLIGHT_PARALLELPOINT) {
        // One direction and one attenuation for the whole object, from its origin.
        D3DVECTOR toLight = sub(l.position, origin);
        float dist = std::sqrt(dot(toLight, toLight));
        if (dist > l.range || !normalise(toLight)) continue;
        l.toLight = toLight;
        float att = attenuation(l, dist);
        for (int c = 0; c < 3; ++c) l.diffuse[c] *= att, l.specular[c] *= att;
      }
    } else {
      continue;  // not a version-5 light type
    }
    lights.push_back(l);
  }
}

void Lighting::shade(const D3DVECTOR& p, const D3DVECTOR& n, Vert& v) const {
  float dif[3] = {base[0], base[1], base[2]};
  float spe[3] = {0, 0, 0};
  D3DVECTOR toEye = sub(eye, p);
  bool eyeOk = specular && normalise(toEye);
  for (const LightSetup& l : lights) {
    D3DVECTOR L = l.toLight;
    float att = 1.0f;
    if (l.type == D3DLIGHT_POINT || l.type == D3DLIGHT_SPOT) {
      L = sub(l.position, p);
      float dist = std::sqrt(dot(L, L));
      if (dist > l.range || !normalise(L)) continue;
      att = attenuation(l, dist);
      if (l.type == D3DLIGHT_SPOT) {
        float rho = -dot(L, l.spotAxis);
        if (rho <= l.cosOuter) continue;
        if (rho < l.cosInner) att *= std::pow((rho - l.cosOuter) / (l.cosInner - l.cosOuter), l.falloff);
      }
    }
    float ndl = dot(n, L);
    if (!(ndl > 0.0f)) continue;
    for (int c = 0; c < 3; ++c) dif[c] += att * ndl * l.diffuse[c];
    if (!(l.specularOn && eyeOk)) continue;
    D3DVECTOR h = {L.x + toEye.x, L.y + toEye.y, L.z + toEye.z};
    if (!normalise(h)) continue;
    float ndh = dot(n, h);
    if (!(ndh > 0.0f)) continue;
    float f = att * std::pow(ndh, power);
    for (int c = 0; c < 3; ++c) spe[c] += f * l.specular[c];
  }
  v.r = toByte(dif[0]);
  v.g = toByte(dif[1]);
  v.b = toByte(dif[2]);
  v.a = alpha;
  v.sr = toByte(spe[0]);
  v.sg = toByte(spe[1]);
  v.sb = toByte(spe[2]);
}

}  // namespace plat::raster::detail
