// The small document-sheet picture shown for a file or a tool.

import type { CSSProperties, ReactElement } from "react";
import { badgeGeometry, bandColor, QR_PATTERN, resolveBadge, round1, type BadgeGeometry, type SheetLook } from "./badges";

export interface FileBadgeProps {
  tool?: string;
  ext?: string;
  back?: string;
  action?: string;
  actionColor?: string;
  size?: number;
  dark?: boolean;
  tight?: boolean;
  className?: string;
}

const px = (value: number) => `${value}px`;

function Art({ look, g, dark }: { look: SheetLook; g: BadgeGeometry; dark: boolean }): ReactElement {
  const line = dark ? "#ffffff2e" : "#dbe3f5";
  const K = look.color;
  const frame: CSSProperties = {
    position: "absolute",
    left: px(g.inset),
    right: px(g.inset),
    top: px(g.artTop),
    borderRadius: px(g.artRadius),
  };
  switch (look.art) {
    case "lines":
      return (
        <div style={{ ...frame, display: "flex", flexDirection: "column", gap: px(g.lineGap), borderRadius: 0 }}>
          {[100, 86, 94, 62].map((width) => (
            <div key={width} style={{ width: `${width}%`, height: px(g.lineHeight), borderRadius: "999px", background: line }} />
          ))}
        </div>
      );
    case "grid":
      return (
        <div
          style={{
            ...frame,
            height: px(g.artHeight),
            display: "grid",
            gridTemplateColumns: "repeat(3, 1fr)",
            gridTemplateRows: "repeat(3, 1fr)",
            gap: "1.5px",
            background: line,
            overflow: "hidden",
          }}
        >
          {Array.from({ length: 9 }, (_, i) => (
            <div key={i} style={{ background: i < 3 ? "#e8f6ee" : "#ffffff" }} />
          ))}
        </div>
      );
    case "slide":
      return (
        <div
          style={{
            ...frame,
            height: px(g.slideHeight),
            background: K + "1f",
            border: `1.5px solid ${line}`,
            boxSizing: "border-box",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          <div style={{ width: "40%", height: "40%", borderRadius: "50%", background: K + "d9" }} />
        </div>
      );
    case "image":
      return (
        <div
          style={{
            ...frame,
            height: px(g.artHeight),
            background: `linear-gradient(180deg, ${K}55, ${K}22)`,
            overflow: "hidden",
          }}
        >
          <div
            style={{
              position: "absolute",
              width: "22%",
              aspectRatio: "1",
              right: "18%",
              top: "16%",
              borderRadius: "50%",
              background: "#ffd66b",
            }}
          />
          <div
            style={{
              position: "absolute",
              left: "-10%",
              bottom: 0,
              width: "80%",
              height: "62%",
              background: K,
              clipPath: "polygon(50% 0, 100% 100%, 0 100%)",
            }}
          />
          <div
            style={{
              position: "absolute",
              right: "-14%",
              bottom: 0,
              width: "80%",
              height: "46%",
              background: K + "aa",
              clipPath: "polygon(55% 0, 100% 100%, 0 100%)",
            }}
          />
        </div>
      );
    case "qr":
      return (
        <div
          style={{
            position: "absolute",
            top: px(g.artTop),
            left: "50%",
            width: px(g.artHeight),
            height: px(g.artHeight),
            transform: "translateX(-50%)",
            display: "grid",
            gridTemplateColumns: "repeat(5, 1fr)",
            gridTemplateRows: "repeat(5, 1fr)",
            gap: "1px",
          }}
        >
          {QR_PATTERN.flatMap((row, r) =>
            [...row].map((cell, c) => (
              <div
                key={`${r}-${c}`}
                style={{ borderRadius: "1px", background: cell === "1" ? (dark ? "#e6eeff" : "#16223f") : "transparent" }}
              />
            )),
          )}
        </div>
      );
  }
}

export function FileBadge({
  tool,
  ext,
  back,
  action,
  actionColor,
  size = 40,
  dark = false,
  tight = false,
  className,
}: FileBadgeProps): ReactElement {
  const badge = resolveBadge({ tool, ext, back, action, actionColor });
  const g = badgeGeometry(size, badge.back !== undefined, tight);
  const sheet: CSSProperties = {
    position: "absolute",
    width: px(g.sheetWidth),
    height: px(g.sheetHeight),
    borderRadius: px(g.sheetRadius),
    clipPath: g.outline,
    overflow: "hidden",
  };
  return (
    <span
      aria-hidden="true"
      className={["file-badge", className].filter(Boolean).join(" ")}
      data-front={badge.front.label}
      data-back={badge.back?.label}
      style={{ position: "relative", display: "inline-block", flex: "none", width: px(g.boxWidth), height: px(g.boxHeight) }}
    >
      {badge.back && (
        <span
          style={{
            position: "absolute",
            left: 0,
            top: 0,
            width: px(g.sheetWidth),
            height: px(g.sheetHeight),
            transform: "rotate(-8deg)",
            transformOrigin: "70% 90%",
            filter: "drop-shadow(0 2px 4px rgba(15,42,107,0.18))",
          }}
        >
          <span style={{ ...sheet, inset: 0, background: dark ? "#26325f" : "#eef2fb" }}>
            <span
              style={{
                position: "absolute",
                left: 0,
                right: 0,
                bottom: px(g.bandBottom),
                height: px(g.bandHeight),
                background: badge.back.color,
                opacity: 0.9,
              }}
            />
          </span>
        </span>
      )}
      <span
        style={{
          position: "absolute",
          right: 0,
          bottom: 0,
          width: px(g.sheetWidth),
          height: px(g.sheetHeight),
          filter: dark ? "drop-shadow(0 3px 6px rgba(0,0,0,0.45))" : "drop-shadow(0 3px 6px rgba(15,42,107,0.18))",
        }}
      >
        <span
          style={{
            ...sheet,
            inset: 0,
            background: dark ? "linear-gradient(180deg, #2a3768, #1d2853)" : "linear-gradient(180deg, #ffffff, #f2f5fc)",
          }}
        >
          <Art look={badge.front} g={g} dark={dark} />
          <span
            style={{
              position: "absolute",
              left: 0,
              right: 0,
              bottom: px(g.bandBottom),
              height: px(g.bandHeight),
              background: bandColor(badge.front.color),
              color: "#fff",
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
              fontSize: px(g.labelSize),
              fontWeight: 800,
              letterSpacing: "0.02em",
              lineHeight: 1,
            }}
          >
            {badge.front.label}
          </span>
          <span
            style={{
              position: "absolute",
              top: 0,
              right: 0,
              width: px(g.fold),
              height: px(g.fold),
              background: `linear-gradient(225deg, transparent 50%, ${dark ? "#3a4a85" : "#d3dcf2"} 50%)`,
              borderBottomLeftRadius: px(round1(g.fold * 0.25)),
              boxShadow: "-1px 1px 2px rgba(15,42,107,0.15)",
            }}
          />
        </span>
      </span>
      {badge.action && (
        <span
          style={{
            position: "absolute",
            right: px(-g.actionOffset),
            bottom: px(-g.actionOffset),
            width: px(g.actionSize),
            height: px(g.actionSize),
            borderRadius: "50%",
            background: badge.actionColor,
            color: "#fff",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            fontSize: px(g.actionFontSize),
            fontWeight: 800,
            lineHeight: 1,
            // A light ring on the dark window too: a mark in the window's own navy (the reader's
            // eye, the pen of Sign PDF) would otherwise leave its sign floating unseen.
            boxShadow: `0 2px 6px rgba(15,42,107,0.3), 0 0 0 2px ${dark ? "#e6eeff" : "#ffffff"}`,
          }}
        >
          {badge.action}
        </span>
      )}
    </span>
  );
}

