import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createWorkflowController } from './logic/controller';
import { connectDesktop } from './logic/desktop-requests';
import './theme/theme.css';
import { App } from './views/App';

const controller = createWorkflowController();
controller.start();
connectDesktop(controller);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App controller={controller} />
  </StrictMode>,
);
