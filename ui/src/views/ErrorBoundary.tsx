import { Component, type ErrorInfo, type ReactNode } from 'react';
import { failureText } from '../logic/controller';
import './recorder.css';

export interface ErrorBoundaryProps {
  children: ReactNode;
  // Leaves the screen that failed; the boundary then renders its children again.
  onBackToRecorder: () => void;
}

interface ErrorBoundaryState {
  failure: unknown;
  failed: boolean;
}

// A screen that throws while rendering would otherwise leave the window empty, with a recording
// perhaps still running behind it; this shows the failure and the way back to the recorder.
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { failure: null, failed: false };

  static getDerivedStateFromError(failure: unknown): ErrorBoundaryState {
    return { failure, failed: true };
  }

  override componentDidCatch(failure: unknown, info: ErrorInfo): void {
    console.error('A screen failed to render:', failure, info.componentStack);
  }

  private readonly backToRecorder = (): void => {
    this.props.onBackToRecorder();
    this.setState({ failure: null, failed: false });
  };

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="cv-screen">
        <div className="cv-recorder-main cv-error">
          <p className="cv-error__box" role="alert">
            Something went wrong: {failureText(this.state.failure)}
          </p>
          <button type="button" className="cv-primary-button cv-transition cv-retry" onClick={this.backToRecorder}>
            Back to the recorder
          </button>
        </div>
      </div>
    );
  }
}
