// Saving through the host.
// Placeholder: the capture-phase click handler exists with its final name and is registered
// by startHostServices; the save queue, the dialogs and the link opening are a later issue. Until
// then links go on to the host's own link-click script.

export function interceptDownloads(_event: MouseEvent): void {
  // Later issue: blob download links join the save queue; http, https and mailto links open externally.
}
