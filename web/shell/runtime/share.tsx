// Sharing results and links to a tool: the share addresses and texts, the system share sheet,
// the copied link and the share panel under the results. Inside the host every link that leaves
// the interface is opened by the system's default handler (the save flow's link handling).

import { Check, Copy, Mail, MessageCircle, Share2 } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactElement, type ReactNode } from "react";
import { SERVICES } from "../../host/serviceSettings";

export interface ShareableResult {
  name: string;
  blob: Blob;
}

export interface SharePanelProps {
  toolName: string;
  announce: (text: string) => void;
  path: string;
}

export type ShareLinkAnswer = "shared" | "cancelled" | "unavailable";

/** The product's web site: the same origin the conversion-service client sends. */
export const WEB_SITE_ORIGIN: string = SERVICES.converterOrigin;

export const SHARE_MIME_BY_EXT: Readonly<Record<string, string>> = {
  pdf: "application/pdf",
  txt: "text/plain",
  csv: "text/csv",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  webp: "image/webp",
  gif: "image/gif",
  bmp: "image/bmp",
  tif: "image/tiff",
  tiff: "image/tiff",
  svg: "image/svg+xml",
  eps: "application/postscript",
  doc: "application/msword",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  ppt: "application/vnd.ms-powerpoint",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  xls: "application/vnd.ms-excel",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
};

export type ShareTarget = "whatsapp" | "x" | "facebook" | "linkedin" | "email";
export type ShareSource = ShareTarget | "native" | "copy";

export const SHARE_TARGETS: readonly { key: ShareTarget; label: string }[] = [
  { key: "whatsapp", label: "WhatsApp" },
  { key: "x", label: "X" },
  { key: "facebook", label: "Facebook" },
  { key: "linkedin", label: "LinkedIn" },
  { key: "email", label: "Email" },
];

export type SocialNetwork = "Instagram" | "Facebook" | "LinkedIn";

export const SOCIAL_LINKS: readonly { network: SocialNetwork; url: string }[] = [
  { network: "Instagram", url: SERVICES.socialLinks.instagram },
  { network: "Facebook", url: SERVICES.socialLinks.facebook },
  { network: "LinkedIn", url: SERVICES.socialLinks.linkedin },
];

export const COPIED_MS = 2500;

// ---- addresses and texts ---------------------------------------------------------------------

export function shareUrl(path: string, source: ShareSource, origin: string = WEB_SITE_ORIGIN): string {
  const url = new URL(path === "" ? "/" : path, origin);
  url.search = "";
  url.hash = "";
  url.searchParams.append("utm_source", source);
  url.searchParams.append("utm_medium", "share");
  url.searchParams.append("utm_campaign", "done_panel");
  return url.href;
}

export function shareText(toolName?: string): string {
  return toolName
    ? `I used ${toolName} on Vorn. It's free to try:`
    : "I use Vorn to scan, convert and edit documents. It's free to try:";
}

export function shareSubject(toolName?: string): string {
  return toolName ? `Free ${toolName} tool` : "Vorn, free document tools";
}

export function shareTargetUrl(target: ShareTarget, path: string, toolName?: string, origin: string = WEB_SITE_ORIGIN): string {
  const u = shareUrl(path, target, origin);
  const t = shareText(toolName);
  const e = encodeURIComponent;
  switch (target) {
    case "whatsapp":
      return `https://wa.me/?text=${e(`${t} ${u}`)}`;
    case "x":
      return `https://x.com/intent/post?text=${e(t)}&url=${e(u)}`;
    case "facebook":
      return `https://www.facebook.com/sharer/sharer.php?u=${e(u)}`;
    case "linkedin":
      return `https://www.linkedin.com/sharing/share-offsite/?url=${e(u)}`;
    case "email":
      return `mailto:?subject=${e(shareSubject(toolName))}&body=${e(`${t}\n${u}`)}`;
  }
}

// ---- the platform's share sheet and clipboard -----------------------------------------------

export function hasShareSheet(): boolean {
  return typeof navigator !== "undefined" && typeof navigator.share === "function";
}

export async function shareLinkNatively(path: string, toolName?: string): Promise<ShareLinkAnswer> {
  if (!hasShareSheet()) return "unavailable";
  try {
    await navigator.share({
      title: toolName ? `${toolName} | Vorn` : "Vorn",
      text: shareText(toolName),
      url: shareUrl(path, "native"),
    });
    return "shared";
  } catch (failure) {
    return (failure as { name?: unknown } | null)?.name === "AbortError" ? "cancelled" : "unavailable";
  }
}

function copyWithCommand(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.setAttribute("aria-hidden", "true");
  area.style.cssText = "position:fixed;top:0;left:0;width:1px;height:1px;opacity:0;pointer-events:none";
  document.body.appendChild(area);
  try {
    area.select();
    return document.execCommand("copy");
  } finally {
    area.remove();
  }
}

export async function copyShareLink(path: string): Promise<boolean> {
  const link = shareUrl(path, "copy");
  try {
    await navigator.clipboard.writeText(link);
    return true;
  } catch {
    // The platform's copy command is the fallback.
  }
  try {
    return copyWithCommand(link);
  } catch {
    return false;
  }
}

export function shareMimeOf(name: string, blobType: string): string {
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  if (ext !== "" && Object.prototype.hasOwnProperty.call(SHARE_MIME_BY_EXT, ext)) return SHARE_MIME_BY_EXT[ext]!;
  return (blobType.split(";")[0] ?? "").trim() || "application/octet-stream";
}

export function outputsToFiles(results: readonly ShareableResult[]): File[] {
  return results.map(({ name, blob }) => new File([blob], name, { type: shareMimeOf(name, blob.type) }));
}

export function canShareFiles(files: readonly File[]): boolean {
  if (files.length === 0 || !hasShareSheet() || typeof navigator.canShare !== "function") return false;
  try {
    return navigator.canShare({ files: [...files] });
  } catch {
    return false;
  }
}

// ---- the panel --------------------------------------------------------------------------------

const ICON = { width: 18, height: 18, viewBox: "0 0 24 24", "aria-hidden": true, focusable: false } as const;

function XIcon(): ReactElement {
  return (
    <svg {...ICON} fill="currentColor">
      <path d="M17.8 3h3.1l-6.8 7.7L22 21h-6.2l-4.8-6.3L5.5 21H2.4l7.2-8.2L2 3h6.3l4.4 5.8L17.8 3Zm-1.1 16.2h1.7L7.4 4.7H5.6l11.1 14.5Z" />
    </svg>
  );
}

function FacebookIcon(): ReactElement {
  return (
    <svg {...ICON} fill="currentColor">
      <path d="M13.5 21v-7.5H16l.4-3h-2.9V8.7c0-.9.3-1.5 1.5-1.5h1.5V4.5c-.3 0-1.2-.1-2.2-.1-2.2 0-3.8 1.4-3.8 3.9v2.2H8v3h2.5V21h3Z" />
    </svg>
  );
}

function LinkedinIcon(): ReactElement {
  return (
    <svg {...ICON} fill="currentColor">
      <path d="M4 9h3.2v11H4V9Zm1.6-5a1.8 1.8 0 1 1 0 3.7 1.8 1.8 0 0 1 0-3.7ZM9.6 9h3.1v1.5c.4-.8 1.5-1.8 3.3-1.8 3.3 0 4 2.2 4 5V20h-3.2v-5.6c0-1.3 0-3-1.9-3s-2.1 1.4-2.1 2.9V20H9.6V9Z" />
    </svg>
  );
}

function InstagramIcon(): ReactElement {
  return (
    <svg {...ICON} fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round">
      <rect x="3" y="3" width="18" height="18" rx="5" />
      <circle cx="12" cy="12" r="4" />
      <path d="M17.5 6.5h.01" />
    </svg>
  );
}

const TARGET_ICONS: Readonly<Record<ShareTarget, () => ReactElement>> = {
  whatsapp: () => <MessageCircle size={18} aria-hidden="true" />,
  x: XIcon,
  facebook: FacebookIcon,
  linkedin: LinkedinIcon,
  email: () => <Mail size={18} aria-hidden="true" />,
};

const SOCIAL_ICONS: Readonly<Record<SocialNetwork, () => ReactElement>> = {
  Instagram: InstagramIcon,
  Facebook: FacebookIcon,
  LinkedIn: LinkedinIcon,
};

function ShareButton({ onClick, children }: { onClick: () => void; children: ReactNode }): ReactElement {
  return (
    <button type="button" className="share-button focus-ring" onClick={onClick}>
      {children}
    </button>
  );
}

export function SharePanel({ toolName, announce, path }: SharePanelProps): ReactElement {
  const headingId = useId();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    const ok = await copyShareLink(path);
    announce(ok ? "Link copied." : "The link couldn't be copied.");
    if (!ok) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  const shareNatively = async () => {
    if ((await shareLinkNatively(path, toolName)) === "unavailable") await copy();
  };

  return (
    <section className="share-panel" data-share-vorn="" aria-labelledby={headingId}>
      <h3 id={headingId} className="share-heading">
        Found this useful? Share Vorn
      </h3>
      <p className="share-line">Send a friend the link to this free tool.</p>
      <div className="share-row">
        {hasShareSheet() && (
          <ShareButton onClick={() => void shareNatively()}>
            <Share2 size={18} aria-hidden="true" />
            <span>Share link</span>
          </ShareButton>
        )}
        {SHARE_TARGETS.map(({ key, label }) => {
          const Icon = TARGET_ICONS[key];
          const newContext = key === "email" ? {} : { target: "_blank" };
          return (
            <a
              key={key}
              href={shareTargetUrl(key, path, toolName)}
              aria-label={`Share on ${label}`}
              rel="noopener noreferrer"
              className={`share-target share-target-${key} focus-ring`}
              {...newContext}
            >
              <Icon />
              <span className="share-target-label">{label}</span>
            </a>
          );
        })}
        <ShareButton onClick={() => void copy()}>
          {copied ? (
            <>
              <Check size={18} aria-hidden="true" className="share-copied-mark" />
              <span>Copied</span>
            </>
          ) : (
            <>
              <Copy size={18} aria-hidden="true" />
              <span>Copy link</span>
            </>
          )}
        </ShareButton>
      </div>
      <footer className="share-footer">
        <span>Follow Vorn for tips and new tools:</span>
        <span className="share-socials">
          {SOCIAL_LINKS.map(({ network, url }) => {
            const Icon = SOCIAL_ICONS[network];
            return (
              <a
                key={network}
                href={url}
                target="_blank"
                rel="noopener noreferrer"
                aria-label={`Vorn on ${network}`}
                className="share-social focus-ring"
              >
                <Icon />
              </a>
            );
          })}
        </span>
      </footer>
    </section>
  );
}
