// The shared control styles, as the style sheet's class names that views apply.

export const focusRing = "focus-ring";
export const primaryButtonLarge = "d-glossy primary-button-lg focus-ring";
export const primaryButton = "d-glossy primary-button focus-ring";
export const secondaryButton = "secondary-button focus-ring";
export const textLink = "text-link focus-ring";
export const sectionLabel = "section-label";

/** Props that mark an element as a window-drag region for the window shell. */
export const dragRegion = { "data-drag-region": "" } as const;
