// Keeps a failed render inside its screen: one sentence and a link back, the sidebar untouched.

import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportAppError } from "../../host/analytics";

export interface ScreenBoundaryProps {
  /** A new key (the route) clears the failure, so the next screen draws afresh. */
  resetKey: string;
  backLabel?: string;
  /** Draws the window's own background, for a screen that fills the window. */
  framed?: boolean;
  children: ReactNode;
}

interface BoundaryState {
  failed: boolean;
  key: string;
}

export class ScreenBoundary extends Component<ScreenBoundaryProps, BoundaryState> {
  override state: BoundaryState = { failed: false, key: this.props.resetKey };

  static getDerivedStateFromProps(props: ScreenBoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    return props.resetKey === state.key ? null : { failed: false, key: props.resetKey };
  }

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[shell] a screen failed to render", error, info.componentStack);
    reportAppError("error", error);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className={"screen-failed" + (this.props.framed ? " d-window d-chrome" : "")} role="alert">
        <p className="screen-failed-text">This screen couldn't be shown.</p>
        <a className="text-link screen-failed-back" href="#/" onClick={() => this.setState({ failed: false })}>
          {this.props.backLabel ?? "Back to Home"}
        </a>
      </div>
    );
  }
}
