// The route table. Pages load on first use; the main layout does not, so that
// moving between the "/" and "/redirect" groups keeps one layout instance.
import type { RouteComponent, RouteRecordRaw } from 'vue-router'
import MainLayout from '@/layout/MainLayout.vue'
import { switchOfPage } from '@/stores/pageSwitches'

const TaskList = () => import('@/views/task-list/index.vue')

/** A page of the side menu: its path is its name, and its meta carries its page switch, if it has one. */
function mainPage(name: string, title: string, icon: string, component: () => Promise<RouteComponent>): RouteRecordRaw {
  const pageSwitch = switchOfPage(name)
  return { path: name, name, component, meta: { title, icon, ...(pageSwitch && { pageSwitch }) } }
}

export const mainChildren: RouteRecordRaw[] = [
  mainPage('N0101', '待办任务', '1', TaskList),
  mainPage('N0102', 'OKR视图', '99', () => import('@/views/okr/index.vue')),
  mainPage('N0103', '番茄时钟', '3', () => import('@/views/pomodoro/index.vue')),
  mainPage('N0110', '四象限', '10', () => import('@/views/quadrant/index.vue')),
  mainPage('N0105', '日历视图', '4', () => import('@/views/calendar/index.vue')),
  mainPage('N0107', 'Memo闪念', '11', () => import('@/views/memo/index.vue')),
  mainPage('N0108', '统计', '8', () => import('@/views/statistics/index.vue')),
]

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'N01', component: MainLayout, redirect: '/N0101', meta: { title: '主页' }, children: mainChildren },
  {
    path: '/redirect',
    name: 'Redirect',
    component: MainLayout,
    meta: { title: 'Redirect' },
    children: [
      { path: '/N0112', name: 'N0112', component: () => import('@/views/task-query/index.vue'), meta: { title: '查询界面' } },
      { path: '/N0113', name: 'N0113', component: () => import('@/views/focus-query/index.vue'), meta: { title: '查询界面' } },
      { path: '/N0114', name: 'N0114', component: () => import('@/views/sign-in-log/index.vue'), meta: { title: '查询界面' } },
    ],
  },
  { path: '/login', name: 'login', component: () => import('@/views/login/index.vue'), meta: { title: '登录' } },
  { path: '/404', name: 'Error404', component: MainLayout, meta: { title: '404' } },
  { path: '/401', name: 'Error401', component: TaskList, meta: { title: '401' } },
  { path: '/500', name: 'Error500', component: TaskList, meta: { title: '500' } },
  { path: '/widget/todo', name: 'WidgetTodo', component: () => import('@/widgets/TodoWidget.vue'), meta: { title: '待办' } },
  { path: '/widget/pomodoro', name: 'WidgetPomodoro', component: () => import('@/widgets/PomodoroWidget.vue'), meta: { title: '番茄钟' } },
  { path: '/widget/memo', name: 'WidgetMemo', component: () => import('@/widgets/MemoWidget.vue'), meta: { title: '闪念' } },
  { path: '/:pathMatch(.*)', name: 'Redirect404', redirect: '/N0101', meta: { title: '404' } },
]
