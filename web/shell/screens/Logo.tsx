// The wordmark at a given height and its natural width.

import type { ReactElement } from "react";

export const LOGO_SRC = "/images/vorn-logo-light-90.webp";

export function Logo({ height }: { height: number }): ReactElement {
  return <img className="logo" src={LOGO_SRC} alt="Vorn" height={height} style={{ height, width: "auto" }} draggable={false} />;
}
