// The animated logo: the suite's mark extruded into a slab that turns slowly about its vertical axis, seen from
// slightly above, lit from one side and casting a soft shadow, drawn with GDI+ at twice its size and scaled down.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/GDIPOBJ.h"

namespace zant::about {

// Adds the figures of SVG path data to APath: the commands M, L, H, V, C, S, Q, T, A and Z, upper case absolute
// and lower case relative; parameter groups repeat their command, after M as lines. Reading stops at the end, at
// a number before any command, at an incomplete group, at numbers after Z and at any character that is neither
// a separator nor part of a number or command; a letter that is no command is skipped with its numbers.
void ParseSvgPath(std::string_view AData, vcl::TGPGraphicsPath& APath);

// The projection of one frame (Render's steps 2 to 5), for a target of AWidth x AHeight pixels.
struct TLogoProjection {
  double Yaw = 0;  // the angle, folded when the back is never shown
  double Cy = 1, Sy = 0, Se = 0, Ce = 1;
  double Scale = 1;
  double CentreX = 0, CentreY = 0;
  int Layers = 2;  // extrusion layers n; layer j = 1 .. n - 1 lies between the faces
};

class TZantLogo : public vcl::TCustomControl {
 public:
  explicit TZantLogo(vcl::TComponent* AOwner);
  ~TZantLogo() override;

  bool Spinning() const { return FSpinning; }
  void SetSpinning(bool AValue);
  int RotationPeriodMs() const { return FRotationPeriodMs; }
  void SetRotationPeriodMs(int AValue);
  int FrameIntervalMs() const { return FFrameIntervalMs; }
  void SetFrameIntervalMs(int AValue);
  bool Shadow() const { return FShadow; }
  void SetShadow(bool AValue);
  vcl::TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(vcl::TColor AValue);
  int ShadowOffset() const { return FShadowOffset; }
  void SetShadowOffset(int AValue);
  int ShadowBlur() const { return FShadowBlur; }
  void SetShadowBlur(int AValue);
  uint8_t ShadowOpacity() const { return FShadowOpacity; }
  void SetShadowOpacity(uint8_t AValue);
  // The margin in pixels; hides the container padding, which a logo has no use for.
  int Padding() const { return FPadding; }
  void SetPadding(int AValue);
  int CameraElevationDeg() const { return FCameraElevationDeg; }
  void SetCameraElevationDeg(int AValue);
  int Depth() const { return FDepth; }
  void SetDepth(int AValue);
  int HoverHeight() const { return FHoverHeight; }
  void SetHoverHeight(int AValue);
  bool NeverShowBack() const { return FNeverShowBack; }
  void SetNeverShowBack(bool AValue);
  int LightAzimuthDeg() const { return FLightAzimuthDeg; }
  void SetLightAzimuthDeg(int AValue);
  int LightElevationDeg() const { return FLightElevationDeg; }
  void SetLightElevationDeg(int AValue);

  double Angle() const { return FAngle; }
  void SetAngle(double AValue);
  void StartSpin() { SetSpinning(true); }
  void StopSpin() { SetSpinning(false); }

  // Renders the logo at AAngleDeg into ABitmap at its size; a bitmap without size first gets the control's.
  // Nothing for nullptr.
  void PaintTo(vcl::TBitmap* ABitmap, double AAngleDeg);
  using vcl::TWinControl::PaintTo;
  // How a frame of that size and angle is projected (the figure data is built first).
  TLogoProjection Projection(int AWidth, int AHeight, double AAngleDeg);

 protected:
  void Paint() override;
  void Loaded() override;

 private:
  void TimerTick(vcl::TObject* ASender);
  void UpdateTimer();
  void BuildGeometry();
  void Render(vcl::TBitmap& ATarget, double AAngleDeg);

  std::unique_ptr<vcl::TBitmap> FBuffer;
  vcl::TTimer* FTimer = nullptr;
  std::vector<std::unique_ptr<vcl::TGPGraphicsPath>> FGeomPaths;
  std::unique_ptr<vcl::TGPGraphicsPath> FGeomCombined;
  bool FGeomBuilt = false;
  double FGeomPivotX = 0, FGeomPivotY = 0;
  double FGeomW = 0, FGeomH = 0;
  double FAngle = 0;

  bool FSpinning = true;
  int FRotationPeriodMs = 9000;
  int FFrameIntervalMs = 33;
  bool FShadow = true;
  vcl::TColor FShadowColor = vcl::RGB(40, 40, 40);
  int FShadowOffset = 6;
  int FShadowBlur = 6;
  uint8_t FShadowOpacity = 140;
  int FPadding = 8;
  int FCameraElevationDeg = 15;
  int FDepth = 22;
  int FHoverHeight = 8;
  bool FNeverShowBack = true;
  int FLightAzimuthDeg = 35;
  int FLightElevationDeg = 40;
};

const vcl::TPropertyTable& LogoPropertyTable();

}  // namespace zant::about
