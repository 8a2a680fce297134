import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import LocalAiCard from './LocalAiCard.svelte';
import { createLocalAiStore } from './store';

afterEach(cleanup);

function mount(available = true) {
  const store = createLocalAiStore();
  const install = vi.fn(async () => true);
  const refresh = vi.fn(async () => false);
  render(LocalAiCard, { props: { store, install, refresh, available } });
  return { store, install, refresh };
}

describe('the offline model card', () => {
  it('offers the download while nothing is installed, and reads the state when shown', async () => {
    const { install, refresh } = mount();
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('local-ai-desc').textContent).toBe('未下载(约 700 MB);下载后断网也能聊');
    expect(screen.queryByTestId('local-ai-download')).toBeNull();
    await fireEvent.click(screen.getByTestId('local-ai-install'));
    expect(install).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(refresh).toHaveBeenCalledTimes(2));
  });

  it('shows the running download: unknown until the first percent, then the stage and the percent', async () => {
    const { store } = mount();
    store.setBusy(true);
    store.setProgress(0, '');
    await tick();
    expect(screen.getByTestId('local-ai-pct').textContent).toBe('…');
    expect(screen.getByText('正在准备离线组件')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBeNull();
    expect(screen.queryByTestId('local-ai-install')).toBeNull();
    expect(screen.getByText('下载中')).toBeTruthy();
    expect(screen.getByTestId('local-ai-desc').textContent).toBe('下载中…');

    store.setProgress(42, 'model');
    await tick();
    expect(screen.getByTestId('local-ai-pct').textContent).toBe('42%');
    expect(screen.getByText('正在下载 AI 模型')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('42');

    store.setBusy(false);
    store.setReady(true);
    await tick();
    expect(screen.queryByTestId('local-ai-download')).toBeNull();
    expect(screen.getByText('已就绪')).toBeTruthy();
    expect(screen.getByTestId('local-ai-desc').textContent).toBe('已就绪 · 断网时自动接管,对话继续');
  });

  it('says so where there is no local model to run', () => {
    const { refresh } = mount(false);
    expect(refresh).not.toHaveBeenCalled();
    expect(screen.queryByTestId('local-ai-install')).toBeNull();
    expect(screen.getByText('离线模式只在桌面版里可用:浏览器里没有本机模型。')).toBeTruthy();
  });
});
